#include "archiver/formats/tester/reader_factory.h"

#include "archiver/formats/ace/unace.h"
#include "archiver/formats/arc/unarc.h"
#include "archiver/formats/arj/unarj.h"
#include "archiver/formats/bh/unbh.h"
#include "archiver/formats/cab/uncab.h"
#include "archiver/formats/gzip/ungzip.h"
#include "archiver/formats/lha/unlha.h"
#include "archiver/formats/rar/unrar.h"
#include "archiver/formats/tar/untar.h"
#include "archiver/formats/text/uudecode.h"
#include "archiver/formats/zip/unzip.h"
#include "archiver/formats/zoo/unzoo.h"

namespace vornix {

namespace {

// Both tables read zip and jar archives with a 32000-byte comment buffer.
template <class Reader>
std::unique_ptr<TUnBase> ZipReader() {
    auto r = std::make_unique<Reader>();
    r->SetZipCmntBufSize(32000);
    return r;
}

}  // namespace

std::unique_ptr<TUnBase> CreateReaderForType(TArcType type, TReaderTable table) {
    const bool tester = table == TReaderTable::rtTester;
    switch (type) {
        case TArcType::atAce:
            return std::make_unique<TUnACE>();
        case TArcType::atAceExe:
            if (!tester) return nullptr;
            return std::make_unique<TUnACE>();
        case TArcType::atArc:
        case TArcType::atArcExe:
            return std::make_unique<TUnArc>();
        case TArcType::atArj:
        case TArcType::atArjExe:
            return std::make_unique<TUnARJ>();
        case TArcType::atB64:
        case TArcType::atUUE:
            return std::make_unique<TUUDecode>();
        case TArcType::atBh:
        case TArcType::atBhExe:
            return std::make_unique<TUnBh>();
        case TArcType::atCab:
            if (tester) return nullptr;
            return std::make_unique<TUnCab>();
        case TArcType::atGZip:
            return std::make_unique<TUnGZip>();
        case TArcType::atJar:
            return ZipReader<TUnJar>();
        case TArcType::atJarExe:
            if (!tester) return nullptr;
            return ZipReader<TUnJar>();
        case TArcType::atLha:
        case TArcType::atLhaExe:
        case TArcType::atLzh:
        case TArcType::atLzhExe:
            return std::make_unique<TUnLha>();
        case TArcType::atRar:
        case TArcType::atRarExe:
            return std::make_unique<TUnRar>();
        case TArcType::atTar:
            return std::make_unique<TUnTar>();
        case TArcType::atZip:
        case TArcType::atZipExe:
        case TArcType::atZipMV:
            return ZipReader<TUnZip>();
        case TArcType::atZipDS:
            if (!tester) return nullptr;
            return ZipReader<TUnZip>();
        case TArcType::atZoo:
            return std::make_unique<TUnZoo>();
        default:
            return nullptr;
    }
}

}  // namespace vornix
