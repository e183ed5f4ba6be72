// The lister over uuencoded files and MIME Base64 attachments made with
// uuencode (sharutils), and ReadZString at the edges of a file.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "tests/archiver/formats/lister/lister_fixtures.h"

using namespace vornix;
using namespace listertest;
using testsupport::TempDir;

namespace {

// uuencode's output for `file` under the stored name `name`.
std::string Uuencode(const fs::path& dir, const std::string& file, const std::string& name, bool base64) {
    std::vector<std::string> argv{"uuencode"};
    if (base64) argv.push_back("-m");
    argv.push_back(file);
    argv.push_back(name);
    auto r = testsupport::Run(argv, dir);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    return r.output;
}

// A MIME part around the Base64 lines of uuencode -m.
std::string MimeMessage(const std::string& b64, const std::string& name) {
    std::istringstream in(b64);
    std::string line, body;
    while (std::getline(in, line))
        if (line.rfind("begin-base64", 0) != 0 && line != "====") body += line + "\r\n";
    return "From: someone@example.org\r\nSubject: report\r\nMIME-Version: 1.0\r\n"
           "Content-Type: application/octet-stream; name=\"" + name + "\"\r\n"
           "Content-Transfer-Encoding: base64\r\n"
           "Content-Disposition: attachment; filename=\"" + name + "\"\r\n\r\n" + body;
}

void CheckSingleEntry(const fs::path& p, const std::string& name, TArcType type) {
    vornix::TQuarvo probe;
    probe.SetArchiveFile(p.string());
    ASSERT_EQ(probe.ArcType(), type);
    Listing l = List(p);
    EXPECT_TRUE(l.result);
    EXPECT_TRUE(l.errors.empty());
    ASSERT_EQ(l.entries.size(), 1u);
    const auto size = int64_t(fs::file_size(p));
    const Entry& e = l.entries[0];
    EXPECT_EQ(e.name, name);
    EXPECT_EQ(e.unpacked, size);
    EXPECT_EQ(e.packed, size);
    EXPECT_EQ(e.attr, 32u);
    EXPECT_EQ(e.crc, 0u);
    EXPECT_EQ(e.offset, 0);
    struct stat st {};
    ASSERT_EQ(::stat(p.c_str(), &st), 0);
    EXPECT_EQ(e.dos, rtl::DateTimeToDos(rtl::UnixToLocalDateTime(st.st_mtime)));
    EXPECT_EQ(l.readFiles, std::vector<std::string>{name});
    EXPECT_EQ(l.numFiles, 1);
    EXPECT_EQ(l.unpackTotal, size);
    EXPECT_EQ(l.packTotal, size);
}

}  // namespace

TEST(ListerText, UuencodedAndBase64Files) {
    REQUIRE_PEER("uuencode");
    QuietPrompter quiet;
    TempDir t;
    testsupport::WriteFile(t / "data.bin", testsupport::RandomBytes(5000, 11));
    struct Case {
        const char* file;
        std::string text;
        std::string name;
        TArcType type;
    };
    const std::vector<Case> cases{
        {"plain.uue", Uuencode(t.path(), "data.bin", "my file.bin", false), "my file.bin", TArcType::atUUE},
        // Mail text in front of the encoded file, as a news or mail client saved it.
        {"mail.uue", "Subject: x\n\nSee attached.\n\n" + Uuencode(t.path(), "data.bin", "att.bin", false), "att.bin",
         TArcType::atUUE},
        {"mime.eml", MimeMessage(Uuencode(t.path(), "data.bin", "report.pdf", true), "report.pdf"), "report.pdf",
         TArcType::atB64},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        testsupport::WriteFile(t / c.file, c.text);
        CheckSingleEntry(t / c.file, c.name, c.type);
    }

    // Only the first name is reported.
    testsupport::WriteFile(t / "two.uue", Uuencode(t.path(), "data.bin", "first.bin", false) +
                                              Uuencode(t.path(), "data.bin", "second.bin", false));
    Listing l = List(t / "two.uue");
    ASSERT_EQ(l.entries.size(), 1u);
    EXPECT_EQ(l.entries[0].name, "first.bin");
}

TEST(ListerText, ReadZStringAtTheEdges) {
    QuietPrompter quiet;
    TempDir t;
    const std::string head = "begin 644 x.bin\n`\nend\n";
    const std::string text = head + std::string("ab\0cd\0", 6) + "last";
    testsupport::WriteFile(t / "z.uue", text);
    const Int64 at = Int64(head.size());
    const Int64 size = Int64(text.size());

    vornix::TQuarvo q;
    Listing l;
    Wire(q, l);
    std::vector<std::pair<std::string, Int64>> got;
    q.OnActivate = [&](rtl::TObject*) {
        auto read = [&](Int64 pos, Integer len) {
            q.ReadPosition = pos;
            const std::string s = q.ReadZString(len);
            got.emplace_back(s, q.ReadPosition);
        };
        read(at, 0);         // up to the zero byte, which is passed too
        read(at, 6);         // the declared length is passed whole
        read(size - 4, 10);  // cut at the end of the file, its last byte read
        read(size - 1, 1);
        read(size, 5);       // nothing left
    };
    q.SetArchiveFile((t / "z.uue").string());
    ASSERT_TRUE(q.ReadArchive());
    ASSERT_EQ(got.size(), 5u);
    EXPECT_EQ(got[0], std::make_pair(std::string("ab"), at + 3));
    EXPECT_EQ(got[1], std::make_pair(std::string("ab"), at + 6));
    EXPECT_EQ(got[2], std::make_pair(std::string("last"), size));
    EXPECT_EQ(got[3], std::make_pair(std::string("t"), size));
    EXPECT_EQ(got[4], std::make_pair(std::string(), size));
}
