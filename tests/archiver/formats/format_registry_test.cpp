// The built-in format descriptors against the engine's archive-type sets:
// every answer the tester, the search and the window used to keep in lists of
// their own now comes from the descriptors, so the two must agree.
#include <gtest/gtest.h>

#include <memory>

#include "archiver/engine/reader/reader_base.h"
#include "archiver/formats/format_registry.h"
#include "archiver/formats/tester/reader_factory.h"

namespace vornix {
namespace {

using enum TArcType;

TEST(FormatRegistry, EveryTypeHasOneFormatAndEveryWalkerBelongsToIt) {
    TArcTypeSet claimed;
    for (const TFormatDescriptor* d : RegisteredFormats()) {
        EXPECT_FALSE(d->ListName.empty());
        EXPECT_TRUE((claimed * d->Types).Empty()) << d->ListName << " claims a type twice";
        claimed += d->Types;
        for (const TFormatWalker& w : d->Walkers) EXPECT_TRUE(d->Types.Contains(w.type)) << d->ListName;
        for (TArcTypeSet s : {d->Extract, d->Test, d->Search, d->SearchOpens, d->Volumes, d->Create, d->Change})
            EXPECT_TRUE((s - d->Types).Empty()) << d->ListName << " can do something with a type it does not claim";
        EXPECT_TRUE((d->SearchOpens - d->Search).Empty()) << d->ListName;
        if (!d->NewReader) {
            EXPECT_TRUE((d->Extract + d->Test + d->SearchOpens).Empty()) << d->ListName;
        }
        if (!d->NewWriter) {
            EXPECT_TRUE((d->Create + d->Change).Empty()) << d->ListName;
        }
        if (!d->Volumes.Empty()) {
            EXPECT_FALSE(d->VolumeNaming.empty()) << d->ListName;
        }
    }
    // Every type the lister knows a catalogue of, and only the TarGZip form
    // (a gzip file holding a tar, listed as gzip) left over.
    for (int i = int(atAce); i < kArcTypeCount; ++i)
        EXPECT_EQ(claimed.Contains(TArcType(i)), TArcType(i) != atTarGZip) << i;
}

TEST(FormatRegistry, CapabilitiesAgreeWithTheEngineSets) {
    for (int i = 0; i < kArcTypeCount; ++i) {
        const TArcType t = TArcType(i);
        // bzip2 counts as testable but has no reader: both ways it is refused.
        EXPECT_EQ(FormatCanTest(t), CanTestArcType(t) && t != atBz2) << i;
        EXPECT_EQ(FormatCanSearch(t), CanSearchArcType(t)) << i;
        // A self-extracting zip goes to the vendor library calls, and the
        // text encodings are extracted through the tester's reader only.
        EXPECT_EQ(FormatCanExtract(t), CanExtractArcType(t) && t != atZipExe && t != atB64 && t != atUUE &&
                                           t != atBz2 && t != atCabExe && t != atAceExe)
            << i;
        if (FormatCanCreate(t) || FormatCanChange(t)) {
            EXPECT_TRUE(CanCompressArcType(t)) << i;
        }
        // What a writer encrypts, its reader must ask the password of.
        if (const TFormatDescriptor* d = WriterFormatOf(t); d && !d->Ciphers.empty()) {
            EXPECT_TRUE(d->AsksPasswords) << i;
        }
    }
}

TEST(FormatRegistry, ReaderTablesOfTheTesterAndTheSearch) {
    struct Row {
        TArcType type;
        bool tester, search;
    };
    const Row rows[] = {
        {atZip, true, true},     {atZipExe, true, true},  {atZipDS, true, false}, {atZipMV, true, true},
        {atJar, true, true},     {atJarExe, true, false}, {atCab, false, true},   {atCabExe, false, false},
        {atAce, true, true},     {atAceExe, true, false}, {atGZip, true, true},   {atBz2, false, false},
        {atUUE, true, true},     {atB64, true, true},     {atHA, false, false},   {atPak, false, false},
        {atZoo, true, true},     {atArj, true, true},     {atRar, true, true},    {atTar, true, true},
        {atLzhExe, true, true},  {atBhExe, true, true},   {atArcExe, true, true}, {atUnknown, false, false},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(CreateReaderForType(r.type, TReaderTable::rtTester) != nullptr, r.tester) << int(r.type);
        EXPECT_EQ(CreateReaderForType(r.type, TReaderTable::rtSearch) != nullptr, r.search) << int(r.type);
    }
}

}  // namespace
}  // namespace vornix
