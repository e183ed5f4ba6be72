/*
 * Checks the loading, scrambling and saving of the 1688-byte company record, partly against a
 * separate python3 implementation that writes and compares files. Loading puts plain texts into
 * the shared record behind CompanyData(); saving writes them scrambled under a new key and leaves
 * that record plain. The record outlives a call, so tests clear or preset it before relying on it.
 * The outcome of a load also steers later saves: a file with a damaged key is first copied to
 * .bak, and one that could not be read is not replaced.
 */
#include "suite/foundation/company_record.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <set>

#include "rtl/exceptions.h"
#include "tests/suite/foundation/foundation_test_support.h"
#include "suite/foundation/scrambler.h"

using namespace suite;
using foundationtest::Hex;
using foundationtest::Python;

namespace {

// An independent python3 implementation of the record layout (and, through
// kPythonScrambler, of the scrambler). "write PATH" makes a record with the
// texts below under a fixed key, random bytes past every text and in the
// clear reserved parts; "compare OLD NEW" checks that NEW holds the same
// plain texts under its own key and the same bytes everywhere else.
const std::string kRecordPeer = std::string(foundationtest::kPythonScrambler) + R"PY(
import struct, random
FIELDS = [  # name, offset, capacity, scrambled, text
 ('Key', 0, 10, False, None), ('TradeName', 11, 50, True, 'Estacionamento São João'),
 ('LegalName', 62, 80, True, 'Corvel Estacionamentos Ltda.'), ('Street', 143, 80, True, 'Rua das Acácias'),
 ('Number', 224, 10, True, '1234'), ('Responsible', 235, 50, True, 'José'),
 ('City', 286, 40, True, 'Curitiba'), ('District', 327, 40, True, 'Centro'),
 ('Cep', 368, 9, True, '80010-000'), ('Uf', 378, 2, True, 'PR'), ('Phone', 381, 20, True, '(41) 3333-4444'),
 ('R402', 402, 20, False, 'clear402'), ('StateRegistration', 423, 20, True, '1'),
 ('Cnpj', 444, 20, True, '11.222.333/0001-81'), ('Slogan', 465, 150, True, 'O melhor da cidade'),
 ('R616', 616, 40, True, 'reservado 616'), ('LogoFile', 657, 200, True, '/home/ana/logo.bmp'),
 ('R858', 858, 200, True, 'r858'), ('Email', 1059, 100, True, 'contato@corvel.com.br'),
 ('R1160', 1160, 100, True, ''), ('R1261', 1261, 100, True, 'x'), ('R1362', 1362, 100, True, 'abc'),
 ('R1463', 1463, 100, True, 'Ação'), ('R1568', 1568, 20, True, 'r1568'),
 ('MunicipalRegistration', 1589, 20, True, '998877'), ('R1655', 1655, 10, True, None),
]
def field(rec, off, cap): return get(rec, off, cap)
mode = sys.argv[3]
if mode == 'write':
    rnd = random.Random(5)
    rec = bytearray(rnd.getrandbits(8) for _ in range(1688))
    key = b'Q2r#%323Ab'
    for name, off, cap, scr, text in FIELDS:
        if name == 'Key': data = key
        elif name == 'R1655': data = MARKER[:cap]  # an empty narrow field as older files hold it
        else:
            data = text.encode('cp1252')
            if scr: data = scramble(data, key)[:cap]
        rec[off] = len(data); rec[off + 1: off + 1 + len(data)] = data
    struct.pack_into('<i', rec, 1564, -123456)
    open(sys.argv[4], 'wb').write(bytes(rec))
elif mode == 'compare':
    a = open(sys.argv[4], 'rb').read(); b = open(sys.argv[5], 'rb').read()
    assert len(a) == len(b) == 1688, (len(a), len(b))
    ka, kb = field(a, 0, 10), field(b, 0, 10)
    covered = set()
    for name, off, cap, scr, text in FIELDS:
        covered.update(range(off, off + cap + 1))
        if scr:
            pa, pb = unscramble(field(a, off, cap), ka)[:cap], unscramble(field(b, off, cap), kb)[:cap]
            if name == 'R1655': pa = b''
            assert pa == pb, (name, pa, pb)
        elif name != 'Key':
            assert a[off:off + cap + 1] == b[off:off + cap + 1], name
        n = b[off]
        assert a[off + 1 + n: off + 1 + cap] == b[off + 1 + n: off + 1 + cap], ('tail', name)
    for i in range(1688):
        if i not in covered: assert a[i] == b[i], ('raw byte', i)
    assert len(covered) == 1688 - 4 - 45 - 22, len(covered)
    print('same')
)PY";

// The script takes its mode from sys.argv[3], so the two constants must come first. They travel as
// hex because raw bytes might not survive a command line.
std::vector<std::string> PeerArgs(std::vector<std::string> more) {
    std::vector<std::string> args{Hex(kEmptyFieldMarker), Hex(kShortFieldPad)};
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

// The folder, the recorded message boxes and SharedDir() come from the base class.
class CompanyRecordTest : public foundationtest::SharedFolderTest {};

}  // namespace

TEST_F(CompanyRecordTest, LoadsAFileWrittenByPython) {
    const std::string path = (tmp_.path() / "CorvelSoft.dat").string();
    Python(kRecordPeer, {}, PeerArgs({"write", path}));
    ASSERT_TRUE(LoadCompanyRecord(path));
    // A successful load also switches this permission on.
    EXPECT_TRUE(UserMayDelete());
    const TCompanyRecord& r = CompanyData();
    struct Expect {
        CompanyField f;
        const char* text;
    } cases[] = {
        {CompanyField::Key, "Q2r#%323Ab"},
        {CompanyField::TradeName, "Estacionamento São João"},
        {CompanyField::LegalName, "Corvel Estacionamentos Ltda."},
        {CompanyField::Street, "Rua das Acácias"},
        {CompanyField::Number, "1234"},
        {CompanyField::Responsible, "José"},
        {CompanyField::City, "Curitiba"},
        {CompanyField::District, "Centro"},
        {CompanyField::Cep, "80010-000"},
        {CompanyField::Uf, "PR"},
        {CompanyField::Phone, "(41) 3333-4444"},
        {CompanyField::Reserved402, "clear402"},
        {CompanyField::StateRegistration, "1"},
        {CompanyField::Cnpj, "11.222.333/0001-81"},
        {CompanyField::Slogan, "O melhor da cidade"},
        {CompanyField::Reserved616, "reservado 616"},
        {CompanyField::LogoFile, "/home/ana/logo.bmp"},
        {CompanyField::Reserved858, "r858"},
        {CompanyField::Email, "contato@corvel.com.br"},
        {CompanyField::Reserved1160, ""},
        {CompanyField::Reserved1261, "x"},
        {CompanyField::Reserved1362, "abc"},
        {CompanyField::Reserved1463, "Ação"},
        {CompanyField::Reserved1568, "r1568"},
        {CompanyField::MunicipalRegistration, "998877"},
        {CompanyField::Reserved1655, ""},
    };
    // The table must name as many fields as the record has, so a field added to kCompanyTextFields
    // without a case here stops the test.
    ASSERT_EQ(std::size(cases), kCompanyTextFields.size());
    for (const auto& c : cases) EXPECT_EQ(r.Get(c.f), c.text) << int(c.f);
    // The script packs this number as a signed little-endian integer at offset 1564; the record
    // reads it unsigned, so it is cast back before comparing.
    EXPECT_EQ(int32_t(r.U32(kCompanyReservedInt)), -123456);
}

// Two saved files cannot be compared byte for byte, since each has its own key. The script
// unscrambles both and compares the plain texts, then requires equal bytes in the clear fields,
// after the end of each text and in the gaps between fields.
TEST_F(CompanyRecordTest, SaveKeepsEveryOtherByteAndTheDataPlain) {
    const std::string path = (tmp_.path() / "CorvelSoft.dat").string();
    Python(kRecordPeer, {}, PeerArgs({"write", path}));
    // The original has to be read before saving, which replaces the file at the same path.
    const std::string original = testsupport::ReadFile(path);
    ASSERT_TRUE(LoadCompanyRecord(path));
    const TCompanyRecord before = CompanyData();
    ASSERT_TRUE(SaveCompanyRecord(path));
    // The record in memory must be the same before and after, including its key: neither the new
    // key nor scrambled text may leak into it.
    EXPECT_EQ(std::memcmp(before.bytes, CompanyData().bytes, TCompanyRecord::Size), 0);
    testsupport::WriteFile(tmp_.path() / "original.dat", original);
    EXPECT_EQ(Python(kRecordPeer, {}, PeerArgs({"compare", (tmp_.path() / "original.dat").string(), path})),
              "same\n");
}

TEST_F(CompanyRecordTest, ScramblerCases) {
    // Counting from 1, position 7 holds '2' and points to position 2, whose digit '2' is the
    // shift. The '3' at position 6 gives the parity.
    const std::string key = "Q2r#%323Ab";  // shift 2, odd parity
    EXPECT_EQ(ScrambleField("", key), kEmptyFieldMarker);
    EXPECT_EQ(UnscrambleField(kEmptyFieldMarker, key), "");
    EXPECT_EQ(UnscrambleField("", "garbage"), "");
    const std::string one = ScrambleField("A", key);
    // A single character has no partner to swap with, so a four-byte pad is added before
    // scrambling and taken off again when reading.
    EXPECT_EQ(one.size(), 5u);
    EXPECT_EQ(UnscrambleField(one, key), "A");
    // Pad bytes standing in the clear in the stored text are not taken for a pad: all five bytes
    // come back.
    EXPECT_EQ(UnscrambleField(std::string("Z") + std::string(kShortFieldPad), "1111311111").size(), 5u);
    const std::string odd = ScrambleField("abcde", key);
    // "ab" becomes "ba" and, moved down by 2, "`_"; "cd" becomes "dc" and then "ba"; the "e" has
    // no partner and stays.
    EXPECT_EQ(odd, "`_bae");  // pairs swapped and moved by -2, the last byte left alone
    EXPECT_EQ(UnscrambleField(odd, key), "abcde");
    // A stored single character (never written) comes back as it is.
    EXPECT_EQ(UnscrambleField("q", key), "q");
    // Damaged keys: no digit at 6 or 7, a zero at 7, no digit where 7 points.
    for (const char* bad : {"Q2r#%x23Ab", "Q2r#%3x3Ab", "Q2r#%303Ab", "Qxr#%323Ab", "short"}) {
        // Reading and writing treat a bad key differently. Reading gives a fixed text so that a
        // load can go on, while scrambling throws, so nothing is stored that could not be read
        // back.
        EXPECT_FALSE(RecordKeyIsValid(bad)) << bad;
        EXPECT_EQ(UnscrambleField("abc", bad), kCorruptFieldText) << bad;
        EXPECT_THROW(ScrambleField("abc", bad), rtl::EConvertError) << bad;
    }
    // Every new key is well formed and every text survives a round trip.
    std::set<std::string> keys;
    for (int i = 0; i < 300; ++i) {
        const std::string k = NewRecordKey();
        keys.insert(k);
        ASSERT_EQ(k.size(), 10u);
        for (char c : k) EXPECT_TRUE(c >= 32 && c <= 122) << k;
        EXPECT_TRUE(k[5] >= '0' && k[5] <= '8') << k;
        // The parity digit stands at positions 6 and 8 alike.
        EXPECT_EQ(k[5], k[7]) << k;
        EXPECT_TRUE(k[6] >= '1' && k[6] <= '4') << k;
        // The digit at position 7 counts from 1, hence the minus one: '2' leads to k[1]. The range
        // 1 to 4 checked above keeps the index inside the first four characters.
        const char s = k[size_t(k[6] - '0') - 1];
        EXPECT_TRUE(s == '1' || s == '2' || s == '4') << k;
        // Lengths run from 0 to 39, covering empty, single, odd and even texts. The loop number is
        // the seed, so a failing text can be made again.
        const std::string text = testsupport::RandomBytes(size_t(i % 40), uint32_t(i));
        EXPECT_EQ(UnscrambleField(ScrambleField(text, k), k), text);
    }
    // Keys are random, so a few repeats are allowed for; a generator stuck on a handful of keys
    // would still fail.
    EXPECT_GT(keys.size(), 250u);
}

TEST_F(CompanyRecordTest, TwoSavesDifferAndLoadTheSame) {
    CompanyData().Clear();
    CompanyData().Set(CompanyField::TradeName, "Park 24h");
    CompanyData().Set(CompanyField::Uf, "S");  // one character in a narrow field
    CompanyData().Set(CompanyField::Cnpj, "");
    // The euro sign does exist in Windows-1252 and survives; the character that does not is stored
    // as a question mark.
    CompanyData().Set(CompanyField::Email, "ação€ ₽");  // the rouble sign is not in Windows-1252
    ASSERT_TRUE(SaveCompanyRecord());
    const std::string file = SharedDir() + "/CorvelSoft.dat";
    const std::string first = testsupport::ReadFile(file);
    ASSERT_TRUE(SaveCompanyRecord());
    const std::string second = testsupport::ReadFile(file);
    ASSERT_EQ(first.size(), 1688u);
    // Nothing changed between the two saves, so the difference comes from the new key that each
    // one draws.
    EXPECT_NE(first, second);
    // The file must be readable and writable by its owner and by nobody else.
    EXPECT_EQ(std::filesystem::status(file).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    for (const std::string& bytes : {first, second}) {
        testsupport::WriteFile(SharedDir() + "/CorvelSoft.dat", bytes);
        // Clearing first ensures that the values checked below come from the file and not from the
        // previous round.
        CompanyData().Clear();
        ASSERT_TRUE(LoadCompanyRecord());
        EXPECT_EQ(CompanyData().Get(CompanyField::TradeName), "Park 24h");
        EXPECT_EQ(CompanyData().Get(CompanyField::Cnpj), "");
        EXPECT_EQ(CompanyData().Get(CompanyField::Email), "ação€ ?");
        EXPECT_EQ(CompanyData().Get(CompanyField::Number), "");  // empty narrow field stored empty
        EXPECT_EQ(CompanyData().Get(CompanyField::Uf), "S");
    }
}

TEST(CompanyRecordScrambling, OneCharacterInAFieldTooNarrowForThePad) {
    // Padded and scrambled, "S" would take five bytes and lose its pad to the
    // two-byte field; it is stored as the single byte, which reads back as it is.
    TCompanyRecord plain;
    plain.Set(CompanyField::Uf, "S");
    plain.Set(CompanyField::Number, "7");
    // The plain record is passed in and a scrambled one is returned, so the test can look at the
    // stored bytes without writing a file.
    const TCompanyRecord stored = ScrambledCompanyRecord(plain, "Q2r#%323Ab");
    EXPECT_EQ(stored.GetBytes(CompanyField::Uf), "S");
    // Number has room for ten bytes, so its single character takes the padded form: one byte plus
    // the four of the pad.
    EXPECT_EQ(stored.GetBytes(CompanyField::Number).size(), 5u);
    TCompanyRecord back = stored;
    // This works in place. The false result goes with texts that come back right, so it does not
    // signal a failure.
    EXPECT_FALSE(UnscrambleCompanyRecord(back));
    EXPECT_EQ(back.Get(CompanyField::Uf), "S");
    EXPECT_EQ(back.Get(CompanyField::Number), "7");
}

// On a file system that distinguishes case, a save under the standard spelling would leave two
// files side by side, and the next load might pick the older one. The save therefore writes to the
// name it finds.
TEST_F(CompanyRecordTest, FoundInTheSharedFolderIgnoringCase) {
    CompanyData().Clear();
    CompanyData().Set(CompanyField::City, "Recife");
    ASSERT_TRUE(SaveCompanyRecord());
    std::filesystem::rename(SharedDir() + "/CorvelSoft.dat", SharedDir() + "/CORVELSOFT.DAT");
    CompanyData().Clear();
    ASSERT_TRUE(LoadCompanyRecord());
    EXPECT_EQ(CompanyData().Get(CompanyField::City), "Recife");
    ASSERT_TRUE(SaveCompanyRecord());
    EXPECT_FALSE(std::filesystem::exists(SharedDir() + "/CorvelSoft.dat"));  // the existing name is kept
    // Finding the file under another spelling counts as finding it, so no message box appears.
    EXPECT_TRUE(prompter_.asked().empty());
}

// A missing file is reported and gives false, unlike an unreadable one, which throws. It does not
// block saving, so the program can create its first file.
TEST_F(CompanyRecordTest, MissingFileShowsTheBoxAndZeroes) {
    CompanyData().Set(CompanyField::City, "x");
    // Both the field and the flag start from values that the load has to change; otherwise the
    // checks below could pass without it doing anything.
    UserMayDelete() = false;
    EXPECT_FALSE(LoadCompanyRecord());
    EXPECT_TRUE(UserMayDelete());
    ASSERT_EQ(prompter_.asked().size(), 1u);
    EXPECT_EQ(prompter_.asked()[0].kind, platform::MessageKind::Error);
    EXPECT_EQ(prompter_.asked()[0].text,
              "Não foi encontrado o arquivo de configurações básicas do software.\rCorvelSoft.dat");
    // ASSERT stops at the first wrong byte, where EXPECT could report each of the 1688.
    for (uint8_t b : CompanyData().bytes) ASSERT_EQ(b, 0);
    // An all-zero record saves as a valid file.
    ASSERT_TRUE(SaveCompanyRecord());
    ASSERT_TRUE(LoadCompanyRecord());
    EXPECT_EQ(CompanyData().Get(CompanyField::TradeName), "");
    // No damaged file was replaced, so no copy is kept.
    EXPECT_FALSE(std::filesystem::exists(SharedDir() + "/CorvelSoft.dat.bak"));
}

TEST_F(CompanyRecordTest, DamagedKeyLoadsCorruptAndKeepsTheOldFile) {
    const std::string path = (tmp_.path() / "CorvelSoft.dat").string();
    Python(kRecordPeer, {}, PeerArgs({"write", path}));
    std::string bytes = testsupport::ReadFile(path);
    // The key field starts at offset 0 with its length byte, so the extra 1 skips that and index 5
    // is the sixth character.
    bytes[1 + 5] = 'x';  // position 6 of the key
    testsupport::WriteFile(path, bytes);
    ASSERT_TRUE(LoadCompanyRecord(path));
    EXPECT_EQ(CompanyData().Get(CompanyField::TradeName), "Código corrompido");
    // The replacement text is cut to the field like any other text, and Uf holds two characters.
    EXPECT_EQ(CompanyData().Get(CompanyField::Uf), "Có");
    EXPECT_EQ(CompanyData().Get(CompanyField::Reserved1160), "Código corrompido");  // even the empty marker
    EXPECT_EQ(CompanyData().Get(CompanyField::Reserved1655), "");  // the cut marker needs no key
    ASSERT_TRUE(SaveCompanyRecord(path));
    // The copy holds the damaged file byte for byte. After the save the original texts exist
    // nowhere else, so they could still be recovered from it.
    EXPECT_EQ(testsupport::ReadFile(path + ".bak"), bytes);
    ASSERT_TRUE(LoadCompanyRecord(path));
    // The file now has a valid key and holds the replacement text as ordinary content, so this
    // load is a normal one.
    EXPECT_EQ(CompanyData().Get(CompanyField::TradeName), "Código corrompido");
    // Only the first save over the damaged file keeps it.
    ASSERT_TRUE(SaveCompanyRecord(path));
    // A second copy would have overwritten the damaged original with the file that already lost
    // the texts.
    EXPECT_EQ(testsupport::ReadFile(path + ".bak"), bytes);
}

// A file of 100 bytes is not a record. The failed load is remembered, and a save to that path
// returns false, because otherwise the record in memory would replace a file whose content was
// never taken in.
TEST_F(CompanyRecordTest, UnreadableFileIsNeverOverwritten) {
    const std::string path = (tmp_.path() / "CorvelSoft.dat").string();
    testsupport::WriteFile(path, std::string(100, 'x'));
    EXPECT_THROW(LoadCompanyRecord(path), rtl::EInOutError);
    EXPECT_FALSE(SaveCompanyRecord(path));
    EXPECT_EQ(testsupport::ReadFile(path), std::string(100, 'x'));
    // Once it loads again, saving works again.
    testsupport::WriteFile(path, std::string(1688, '\0'));
    // A successful load of the same path lifts the block.
    ASSERT_TRUE(LoadCompanyRecord(path));
    EXPECT_TRUE(SaveCompanyRecord(path));
}

// Counts how many owners each byte has; exactly one means that fields neither overlap nor leave an
// unknown gap. A text field takes its capacity plus one length byte: the last, at 1655 with
// capacity 10, ends before 1666.
TEST_F(CompanyRecordTest, FieldTableCoversTheRecord) {
    std::vector<int> owner(1688, 0);
    for (const auto& f : kCompanyTextFields)
        for (size_t i = f.offset; i < size_t(f.offset) + f.capacity + 1; ++i) ++owner[i];
    // These three ranges, of 4, 45 and 22 bytes, belong to no text field. The script leaves out
    // the same amounts when it counts the bytes it has covered.
    for (size_t i = 1564; i < 1568; ++i) ++owner[i];
    for (size_t i = 1610; i < 1655; ++i) ++owner[i];
    for (size_t i = 1666; i < 1688; ++i) ++owner[i];
    for (size_t i = 0; i < owner.size(); ++i) EXPECT_EQ(owner[i], 1) << "byte " << i;
    size_t scrambled = 0;
    // Adding the flag counts the scrambled fields. A field marked as scrambled but left out of
    // kCompanyScrambledOrder would make the two counts differ.
    for (const auto& f : kCompanyTextFields) scrambled += f.scrambled;
    EXPECT_EQ(scrambled, kCompanyScrambledOrder.size());
}
