// The zip folder's two formats: zip in every form, and Java archives, which
// are zip archives with their own reader and writer components.
#include "archiver/formats/registered_formats.h"
#include "archiver/formats/zip/unzip.h"
#include "archiver/formats/zip/zip_writer.h"

namespace vornix {

// Builds the descriptors for zip and jar: the archive types each covers, factories for its reader
// and writer, and the types each operation accepts. Both take their walkers from the list
// ZipListWalkers returns, filtered by type. An operation's set may be smaller than Types, so a
// recognised type is not necessarily one that can be created or changed.
std::vector<TFormatWalker> ZipListWalkers();

namespace {

using enum TArcType;

std::vector<TFormatWalker> WalkersOf(TArcTypeSet types) {
    std::vector<TFormatWalker> out;
    // The returned list is a temporary that lives until the loop ends, so its walkers can be moved
    // out. Their order is kept.
    for (TFormatWalker& w : ZipListWalkers())
        if (types.Contains(w.type)) out.push_back(std::move(w));
    return out;
}

const std::vector<TEncryptionMethod> kZipCiphers{TEncryptionMethod::emZip_V2, TEncryptionMethod::emAes2_128,
                                                 TEncryptionMethod::emAes2_192, TEncryptionMethod::emAes2_256};

}  // namespace

std::vector<TFormatDescriptor> ZipFormats() {
    TFormatDescriptor zip;
    zip.ListName = "ZIP";
    zip.Types = {atZip, atZipExe, atZipDS, atZipMV};
    // Types must be set first, because it is the filter here.
    zip.Walkers = WalkersOf(zip.Types);
    zip.NewReader = [](rtl::TComponent* owner) -> TUnBase* { return new TUnZip(owner); };
    zip.ReaderName = "UnZip1";
    // A self-extracting zip is extracted by the vendor library calls.
    zip.Extract = {atZip, atZipDS, atZipMV};
    zip.Test = {atZip, atZipExe, atZipDS, atZipMV};
    zip.Search = {atZip, atZipExe, atZipDS, atZipMV};
    zip.SearchOpens = {atZip, atZipExe, atZipMV};
    zip.AsksPasswords = true;
    zip.AsksDisks = true;
    zip.ReadsComment = true;
    zip.Volumes = {atZipDS, atZipMV};
    zip.VolumeNaming = "name.z01, name.z02 ... name.zip when split; one name on every disk when spanned";
    zip.NewWriter = [](rtl::TComponent* owner) -> TZipCommon* { return new TZip(owner); };
    zip.WriterName = "Zip1";
    // TZipBase::SetArcType forces atZip on this writer, so no other type can be created.
    zip.Create = {atZip};
    zip.Change = {atZip, atZipMV};
    zip.Ciphers = kZipCiphers;

    TFormatDescriptor jar;
    jar.ListName = "JAR";
    jar.Types = {atJar, atJarExe};
    jar.Walkers = WalkersOf(jar.Types);
    jar.NewReader = [](rtl::TComponent* owner) -> TUnBase* { return new TUnJar(owner); };
    jar.ReaderName = "UnJar1";
    jar.Extract = {atJar};
    jar.Test = {atJar, atJarExe};
    jar.Search = {atJar, atJarExe};
    jar.SearchOpens = {atJar};
    jar.AsksPasswords = true;
    jar.AsksDisks = true;
    jar.ReadsComment = true;
    jar.Volumes = {atJar, atJarExe};
    jar.VolumeNaming = "name.jar, then the letter j and the part number as the extension";
    // TJar derives from TZip; SetArcType detects it by dynamic_cast and sets atJar.
    jar.NewWriter = [](rtl::TComponent* owner) -> TZipCommon* { return new TJar(owner); };
    jar.WriterName = "Jar1";
    jar.Create = {atJar};
    jar.Change = {atJar};
    jar.Ciphers = kZipCiphers;
    // Initializer list elements are const, so the vector copies them: TFormatDescriptor must stay
    // copyable.
    return {std::move(zip), std::move(jar)};
}

}  // namespace vornix
