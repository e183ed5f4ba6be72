/*
 * Checks the settings store in memory, through writes, reads and lookups, and through its two
 * files in the shared folder, which a separate python3 program writes for our loader or reads back
 * after our saver. The fixture starts a test with an empty process-wide store, a lowered failure
 * flag and default shared settings. Loading fills the store and then the shared settings from it;
 * a failed load raises the flag, and while it is up a save leaves the settings file as it was.
 * Positions given out by the store count from 1, with 0 for not found, so the tests subtract 1
 * before indexing.
 */
#include "suite/foundation/settings_store.h"

#include <gtest/gtest.h>

#include <sstream>

#include "rtl/exceptions.h"
#include "rtl/format_settings.h"
#include "suite/foundation/regional.h"
#include "suite/foundation/scrambler.h"
#include "suite/foundation/shared_settings.h"
#include "tests/suite/foundation/foundation_test_support.h"

using namespace suite;
using foundationtest::Hex;
using foundationtest::Python;
using rtl::Variant;

namespace {

// An independent python3 reader and writer of both files with its own
// scrambler. "write DIR [N]" writes a settings file of every type (and N
// filler settings) and a grid file; "read DIR" prints every setting and grid
// record of the files our saver wrote.
const std::string kStorePeer = std::string(foundationtest::kPythonScrambler) + R"PY(
import struct, os
mode, folder = sys.argv[3], sys.argv[4]
if mode == 'write':
    rows = [('GERL', 'Tela', 'Escala', 'I', 1280, 'Largura da tela'),
            ('PKNG', 'Opções', 'Cobrança', 'S', 'Preço único', 'texto com acentos'),
            ('PKNG', 'Taxas', 'Desconto', 'F', 12.75, ''),
            ('GERL', 'GRIDS', 'ZebradaGeral', 'B', False, 'x'),
            ('PKNG', 'Datas', 'UltimoBackup', 'D', '05/03/2024', 'a date as text'),
            ('PKNG', 'Outros', 'Estranho', 'x', None, 'no value')]
    rows += [('FILL', 'S%d' % i, 'N%d' % i, 'I', i, '') for i in range(int(sys.argv[5]) if len(sys.argv) > 5 else 0)]
    out = bytearray()
    for n, (mod, sec, name, typ, val, desc) in enumerate(rows):
        rec = bytearray(784)
        key = b'ab1d%' + bytes([48 + n % 9]) + b'3' + bytes([48 + n % 9]) + b'Zz'
        put(rec, 0, 10, key)
        struct.pack_into('<i', rec, 12, 99)  # renumbered at load
        put(rec, 16, 4, mod.encode('cp1252'))
        put(rec, 21, 30, scramble(sec.encode('cp1252'), key))
        put(rec, 52, 50, scramble(name.encode('cp1252'), key))
        struct.pack_into('<d', rec, 104, 45356.0)
        struct.pack_into('<i', rec, 112, 7)
        put(rec, 116, 100, scramble(desc.encode('cp1252'), key))
        put(rec, 217, 1, typ.encode())
        put(rec, 219, 250, scramble((val if typ == 'S' else '').encode('cp1252'), key))
        if typ == 'I': struct.pack_into('<i', rec, 472, val)
        if typ == 'F': struct.pack_into('<d', rec, 480, val)
        if typ == 'B': rec[488] = 1 if val else 0
        if typ == 'D': put(rec, 489, 10, val.encode())
        out += rec
    out += b'\x01' * 100  # a partial record at the end
    open(os.path.join(folder, 'corvelsoftdatini.dat'), 'wb').write(bytes(out))
    grid = bytearray()
    for gname, field, width, mod in [('MovimentoAberto', 'Placa', 80, 'PKNG'), ('Outra', 'Codigo', 50, 'PKNG'),
                                     ('MOVIMENTOABERTO', 'Entrada', 120, 'PKNG'), ('MovimentoAberto', 'placa', 95, 'PKNG'),
                                     ('MovimentoAberto', 'Saida', 70, 'pkng')]:
        rec = bytearray(76)
        put(rec, 0, 30, gname.encode()); struct.pack_into('<ii', rec, 32, 0, width)
        put(rec, 40, 30, field.encode()); put(rec, 71, 4, mod.encode())
        grid += rec
    open(os.path.join(folder, 'CorvelCamposGrid.dat'), 'wb').write(bytes(grid))
else:
    def named(n): return os.path.join(folder, next(f for f in os.listdir(folder) if f.lower() == n.lower()))
    data = open(named('CorvelSoftDatIni.Dat'), 'rb').read()
    assert len(data) % 784 == 0
    for o in range(0, len(data), 784):
        rec = data[o:o + 784]; key = get(rec, 0, 10)
        typ = get(rec, 217, 1).decode()
        val = {'I': lambda: str(struct.unpack_from('<i', rec, 472)[0]),
               'F': lambda: repr(struct.unpack_from('<d', rec, 480)[0]),
               'B': lambda: str(rec[488]),
               'D': lambda: get(rec, 489, 10).decode('cp1252'),
               'S': lambda: unscramble(get(rec, 219, 250), key).decode('cp1252')}.get(typ, lambda: '-')()
        assert rec[500:784] == bytes(284), 'reserved'
        print('|'.join([str(struct.unpack_from('<i', rec, 12)[0]), get(rec, 16, 4).decode('cp1252'),
                        unscramble(get(rec, 21, 30), key).decode('cp1252'), unscramble(get(rec, 52, 50), key).decode('cp1252'),
                        typ, val, unscramble(get(rec, 116, 100), key).decode('cp1252'),
                        str(struct.unpack_from('<i', rec, 112)[0]), repr(struct.unpack_from('<d', rec, 104)[0])]))
    grid = open(named('CorvelCamposGrid.dat'), 'rb').read()
    for o in range(0, len(grid), 76):
        rec = grid[o:o + 76]
        print('G|' + '|'.join([get(rec, 0, 30).decode(), str(struct.unpack_from('<i', rec, 32)[0]),
                               str(struct.unpack_from('<i', rec, 36)[0]), get(rec, 40, 30).decode(), get(rec, 71, 4).decode()]))
)PY";

// Puts the process-wide store, flag and shared settings into a known state and runs the python
// peer. Those three are reached by reference and outlive a test, so leftovers of one test would
// otherwise reach the next.
class SettingsTest : public foundationtest::SharedFolderTest {
protected:
    void SetUp() override {
        SharedFolderTest::SetUp();
        // The formats are global, so the copy is taken before SetRegionalFormats changes them and
        // TearDown puts it back.
        saved_ = rtl::FormatSettings();
        SetRegionalFormats();
        SettingsStore().Clear();
        SettingsLoadFailed() = false;
        // Reset here and not in TearDown; whatever the last load put into the fields is gone when
        // a test begins.
        SharedSettings() = TSharedSettings();
    }
    void TearDown() override {
        rtl::FormatSettings() = saved_;
        SettingsStore().Clear();
        SettingsLoadFailed() = false;
        SharedFolderTest::TearDown();
    }
    // Runs the peer and returns its output as lines. The marker and pad arrive as sys.argv[1] and
    // [2], the mode as [3] and the folder as [4]. The extra text becomes [5] and is left off when
    // empty, because the script takes the presence of that entry as a filler count and int('')
    // would fail.
    std::vector<std::string> Peer(const std::string& mode, const std::string& extra = {}) {
        std::vector<std::string> args{Hex(kEmptyFieldMarker), Hex(kShortFieldPad), mode, SharedDir()};
        if (!extra.empty()) args.push_back(extra);
        std::istringstream in(Python(kStorePeer, {}, args));
        std::vector<std::string> lines;
        for (std::string l; std::getline(in, l);) lines.push_back(l);
        return lines;
    }
    // The peer opens its files for writing without making the folder, so a test that starts from
    // peer files calls this first. A folder that is already there is no error.
    void MakeSharedDir() { std::filesystem::create_directories(SharedDir()); }
    rtl::TFormatSettings saved_;
    // Makes change dates predictable: 5 March 2024 is day 45356, and the tests expect exactly
    // that, without the fraction that 10:00 would add.
    foundationtest::FixedClock clock_{rtl::EncodeDateTime(2024, 3, 5, 10, 0, 0)};
};

}  // namespace

TEST_F(SettingsTest, LoadsPythonFilesOfEveryType) {
    MakeSharedDir();
    // Writes one setting for each of the letters I, S, F, B, D and the unknown x, then 100 loose
    // bytes. The whole records take 6 × 784 = 4704 bytes, and the rest is too short to make a
    // seventh.
    Peer("write");
    LoadSettingsFiles(1024);
    EXPECT_FALSE(SettingsLoadFailed());
    TSettingsStore& st = SettingsStore();
    ASSERT_EQ(st.SettingRecordCount(), 6);
    // The peer stored 99 as the number of each record; the loader numbers them by slot, so index 0
    // holds record 1.
    for (int i = 0; i < 6; ++i) EXPECT_EQ(st.Settings[size_t(i)].RecordNo(), i + 1);
    EXPECT_EQ(st.ReadSetting("gerl", "TELA", "escala", 0).AsInteger(), 1280);
    // The file holds 1280, so the 1024 handed to the loader, which serves as the default, is not
    // used.
    EXPECT_EQ(SharedSettings().ScreenScale, 1280);  // read by the start-up
    EXPECT_FALSE(SharedSettings().ZebraGrids);
    // Case folding has to reach accented letters: the ç in the file must match Ç here, which a
    // fold of A to Z alone would miss.
    const int cobranca = st.FindSetting("PKNG", "opções", "COBRANÇA");
    ASSERT_GT(cobranca, 0);
    EXPECT_EQ(st.ReadSetting("PKNG", "Opções", "Cobrança", "").AsString(), "Preço único");
    EXPECT_EQ(st.Settings[size_t(cobranca - 1)].Description(), "texto com acentos");
    EXPECT_EQ(st.Settings[size_t(cobranca - 1)].UseCount(), 8);  // 7 stored, one read
    EXPECT_EQ(st.ReadSetting("PKNG", "Taxas", "Desconto", 0.0).AsDouble(), 12.75);
    const Variant date = st.ReadSetting("PKNG", "Datas", "UltimoBackup", "");
    ASSERT_TRUE(date.Holds<std::string>());
    EXPECT_EQ(date.Get<std::string>(), "05/03/2024");
    // The record is found, but its type letter has no value to give, so the caller's default comes
    // back as if it were missing.
    EXPECT_EQ(st.ReadSetting("PKNG", "Outros", "Estranho", "default").AsString(), "default");
    EXPECT_EQ(st.ReadSetting("PKNG", "Outros", "Missing", int64_t{5}).AsInteger(), 5);
    EXPECT_EQ(st.FindSetting("PKNG", "Outros", "Missing"), 0);  // reading adds nothing
    EXPECT_EQ(st.Settings[0].ChangedOn().Value, 45356.0);
    EXPECT_EQ(st.GridLayoutRecordCount(), 5);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(st.GridLayouts[size_t(i)].Position(), i + 1);
}

TEST_F(SettingsTest, WriteReadTable) {
    TSettingsStore st;
    // The letter decides how the value is kept, not the type of the argument: the text "12" is
    // converted and read back as the number 12.
    st.WriteSetting("PKNG", "Geral", "Valor", "12", "desc", "I");
    EXPECT_EQ(st.ReadSetting("PKNG", "Geral", "Valor", 0).AsInteger(), 12);
    // Another type letter replaces type and value.
    st.WriteSetting("pkng", "GERAL", "valor", "texto", "", "S");
    EXPECT_EQ(st.SettingRecordCount(), 1);
    EXPECT_EQ(st.Settings[0].IntValue(), 0);
    EXPECT_EQ(st.ReadSetting("PKNG", "Geral", "Valor", 0).AsString(), "texto");
    EXPECT_EQ(st.Settings[0].RecordNo(), 0);  // replaced whole

    // The reads pass the opposite answer as default, false in this loop and true in the next, so a
    // lost record could not pass for a right result.
    for (const char* yes : {"T", "v", "Verdadeiro", "VERDADEIRO", "true", "1"}) {
        st.WriteSetting("PKNG", "B", "Flag", yes, "", "B");
        EXPECT_TRUE(st.ReadSetting("PKNG", "B", "Flag", false).AsBoolean()) << yes;
    }
    st.WriteSetting("PKNG", "B", "Flag", true, "", "B");
    EXPECT_TRUE(st.ReadSetting("PKNG", "B", "Flag", false).AsBoolean());
    // Words off the true list are stored as false without an error, even "sim", an empty text or
    // the cut-off "verdade".
    for (const char* no : {"F", "falso", "FALSE", "0", "sim", "", "verdade"}) {
        st.WriteSetting("PKNG", "B", "Flag", no, "", "B");
        EXPECT_FALSE(st.ReadSetting("PKNG", "B", "Flag", true).AsBoolean()) << no;
    }

    st.WriteSetting("PKNG", "N", "Zero", "", "", "I");
    EXPECT_EQ(st.ReadSetting("PKNG", "N", "Zero", 9).AsInteger(), 0);
    st.WriteSetting("PKNG", "N", "ZeroF", Variant(), "", "F");
    EXPECT_EQ(st.ReadSetting("PKNG", "N", "ZeroF", 9.0).AsDouble(), 0.0);
    // The comma counts as the decimal sign because of SetRegionalFormats in SetUp.
    st.WriteSetting("PKNG", "N", "Taxa", "1,5", "", "F");
    EXPECT_EQ(st.ReadSetting("PKNG", "N", "Taxa", 0.0).AsDouble(), 1.5);
    const int before = st.SettingRecordCount();
    // Conversion fails before the store is touched: Taxa keeps 1.5, and neither Novo nor Grande
    // leaves a half-made record. 99999999999 is all digits but exceeds 2147483647, the top of a
    // 32-bit field.
    EXPECT_THROW(st.WriteSetting("PKNG", "N", "Taxa", "abc", "", "F"), rtl::EConvertError);
    EXPECT_THROW(st.WriteSetting("PKNG", "N", "Novo", "abc", "", "I"), rtl::EConvertError);
    EXPECT_THROW(st.WriteSetting("PKNG", "N", "Grande", "99999999999", "", "I"), rtl::EConvertError);
    EXPECT_EQ(st.SettingRecordCount(), before);
    EXPECT_EQ(st.ReadSetting("PKNG", "N", "Taxa", 0.0).AsDouble(), 1.5);

    // Every read counts; a write starts again from 0.
    st.WriteSetting("PKNG", "U", "Uso", 1, "", "I");
    // The slot stays good across the second write below, because a rewrite keeps the record in its
    // place.
    const int slot = st.FindSetting("PKNG", "U", "Uso");
    for (int i = 1; i <= 3; ++i) {
        (void)st.ReadSetting("PKNG", "U", "uso", 0);
        EXPECT_EQ(st.Settings[size_t(slot - 1)].UseCount(), i);
    }
    st.WriteSetting("PKNG", "U", "Uso", 2, "", "I");
    EXPECT_EQ(st.Settings[size_t(slot - 1)].UseCount(), 0);

    st.WriteSetting("PKNG", "D", "Dia", "05/03/2024 extra", "", "D");
    const Variant d = st.ReadSetting("PKNG", "D", "Dia", 0);
    ASSERT_TRUE(d.Holds<std::string>());
    EXPECT_EQ(d.Get<std::string>(), "05/03/2024");
    EXPECT_EQ(st.Settings[size_t(st.FindSetting("PKNG", "D", "Dia") - 1)].ChangedOn(), *rtl::TryEncodeDate(2024, 3, 5));

    // A small letter stores the record without a value.
    st.WriteSetting("PKNG", "X", "Minuscula", "7", "", "i");
    EXPECT_GT(st.FindSetting("PKNG", "X", "Minuscula"), 0);
    EXPECT_EQ(st.ReadSetting("PKNG", "X", "Minuscula", 3).AsInteger(), 3);

    // Texts are cut to their fields; a long name still finds itself.
    const std::string longName(80, 'n');
    // The fields take 4 bytes of module, 50 of name, 250 of text and 100 of description. So PKNGX
    // becomes PKNG and the 80 letters become 50. The second write has to cut its key the same way
    // before it searches, or it would add a duplicate.
    st.WriteSetting("PKNGX", "S", longName, std::string(300, 'v'), std::string(150, 'd'), "S");
    st.WriteSetting("PKNGX", "S", longName, "w", "", "S");
    EXPECT_EQ(st.FindSetting("PKNG", "S", longName.substr(0, 50)), st.SettingRecordCount());
    EXPECT_EQ(st.ReadSetting("PKNGX", "S", longName, "").AsString(), "w");
    // No module: nothing stored, so nothing hides what comes after.
    const int count = st.SettingRecordCount();
    st.WriteSetting("", "S", "N", "v", "", "S");
    EXPECT_EQ(st.SettingRecordCount(), count);
}

TEST_F(SettingsTest, SavedFilesReadBackInPython) {
    TSettingsStore& st = SettingsStore();
    // The files use code page 1252, which has no rouble sign, so that character is expected back
    // as a question mark while ç and ã survive.
    st.WriteSetting("PKNG", "Seção", "Nome", "Preço ₽", "Descrição", "S");
    st.WriteSetting("GERL", "Tela", "Escala", 1366, "", "I");
    st.WriteSetting("FINC", "TAXAS", "JurosDia", "0,33", "", "F");
    st.WriteSetting("GERL", "GRIDS", "ZebradaGeral", "v", "", "B");
    st.WriteSetting("PKNG", "Datas", "Dia", "05/03/2024", "", "D");
    st.WriteSetting("PKNG", "One", "A", "x", "y", "S");  // one-character texts
    // The last argument limits the widths. The figures in these tests fit a cap of that argument
    // less 60, but not below 30: 300 cuts 500 to 240, 150 cuts 95 to 90, and 80 cuts 31 to 30.
    StoreGridLayout(st, "MovimentoAberto", "PKNG", {{"Placa", 80}, {"Entrada", 500}}, 300);
    (void)LoadGridLayout(st, "nothing", "PKNG");
    // Pushes the two layout records to slots 2 and 3. The blank one is not saved, yet the others
    // keep 2 and 3 in the file instead of closing up.
    st.GridLayouts.insert(st.GridLayouts.begin(), TGridColumnRecord());  // a free slot
    SaveSettingsFiles();
    const auto lines = Peer("read");
    // A setting prints as number, module, section, name, type, value, description, use count and
    // change day. Before printing, the peer also asserts that the file length is a multiple of 784
    // and that bytes 500 to 783 of a record are zero.
    const std::vector<std::string> expected = {
        "1|PKNG|Seção|Nome|S|Preço ?|Descrição|0|45356.0",
        "2|GERL|Tela|Escala|I|1366||0|45356.0",
        "3|FINC|TAXAS|JurosDia|F|0.33||0|45356.0",
        "4|GERL|GRIDS|ZebradaGeral|B|1||0|45356.0",
        "5|PKNG|Datas|Dia|D|05/03/2024||0|45356.0",
        "6|PKNG|One|A|S|x|y|0|45356.0",
        "G|MovimentoAberto|2|80|Placa|PKNG",
        "G|MovimentoAberto|3|240|Entrada|PKNG",
    };
    EXPECT_EQ(lines, expected);
    // And back through our loader.
    LoadSettingsFiles(800);
    EXPECT_EQ(SettingsStore().ReadSetting("PKNG", "Seção", "Nome", "").AsString(), "Preço ?");
    EXPECT_EQ(SharedSettings().ScreenScale, 1366);
    EXPECT_DOUBLE_EQ(SharedSettings().JurosDia, 0.33);
    EXPECT_EQ(SettingsStore().GridLayoutRecordCount(), 2);
}

TEST_F(SettingsTest, SharedSettingsBlocks) {
    MakeSharedDir();
    LoadSettingsFiles(1600);  // no files: every default
    EXPECT_FALSE(SettingsLoadFailed());
    const TSharedSettings& s = SharedSettings();
    EXPECT_EQ(s.ScreenScale, 1600);
    EXPECT_TRUE(s.ZebraGrids);
    EXPECT_EQ(s.EditColors[0], 0xFF0000);
    EXPECT_EQ(s.PriceColors[1], 0xFFFFFF);
    EXPECT_TRUE(s.CabecGrande);
    EXPECT_EQ(s.LargLogotipo, 120);
    EXPECT_TRUE(s.Cel123);
    EXPECT_TRUE(s.AutoBackupOnExit);
    EXPECT_EQ(s.GeneralFilesFolder, "ArqGeral/");
    // The load asked for its settings and got defaults; none of those reads left a record behind.
    EXPECT_EQ(SettingsStore().SettingRecordCount(), 0);

    // A text where block 1 wants a number: the block stops there, block 2
    // still reads, and the store is not written back.
    TSettingsStore& st = SettingsStore();
    st.WriteSetting("ZMBR", "CORES", "FundoEdit", "azul", "", "S");
    // Stored as 1 so that it would show in PriceColors[0]; the 255 expected there after the load
    // means that block 1 ended before reaching it.
    st.WriteSetting("ZMBR", "CORES", "TextoPreco", 1, "", "I");
    st.WriteSetting("GERL", "Relatorios", "CabecGrande", "F", "", "B");
    st.WriteSetting("ZMBR", "CAIXA", "LargLogotipo", 90, "", "I");
    st.WriteSetting("MRVO", "NFeConfig", "RepositorioGeral", "/srv/nfe/", "", "S");
    SaveSettingsFiles();
    // Without this reset, values left from the first load could pass for results of the second.
    SharedSettings() = TSharedSettings();
    LoadSettingsFiles(1600);
    EXPECT_TRUE(SettingsLoadFailed());
    EXPECT_EQ(SettingsStore().Settings[1].UseCount(), 0);  // TextoPreco never reached
    EXPECT_EQ(SharedSettings().PriceColors[0], 255);
    EXPECT_FALSE(SharedSettings().CabecGrande);
    EXPECT_EQ(SharedSettings().LargLogotipo, 90);
    EXPECT_EQ(SharedSettings().GeneralFilesFolder, "/srv/nfe/ArqGeral/");
    const std::string before = testsupport::ReadFile(SharedDir() + "/CorvelSoftDatIni.Dat");
    SettingsStore().WriteSetting("PKNG", "A", "B", 1, "", "I");
    SaveSettingsFiles();
    // The new record is in memory, but the file is byte for byte the same, so settings that were
    // not fully read are not overwritten.
    EXPECT_EQ(testsupport::ReadFile(SharedDir() + "/CorvelSoftDatIni.Dat"), before);

    // The rates are read as text and converted; a bad one fails block 1.
    SettingsLoadFailed() = false;
    // The flag was lowered by hand just above, or the save below would be skipped. Clearing
    // removes the "azul" record, which would make block 1 fail again.
    SettingsStore().Clear();
    SettingsStore().WriteSetting("FINC", "TAXAS", "JurosDia", "0,5", "", "S");
    SettingsStore().WriteSetting("FINC", "TAXAS", "MultaMes", "2", "", "I");
    SaveSettingsFiles();
    LoadSettingsFiles(1600);
    EXPECT_FALSE(SettingsLoadFailed());
    EXPECT_DOUBLE_EQ(SharedSettings().JurosDia, 0.5);
    EXPECT_DOUBLE_EQ(SharedSettings().MultaMes, 2);
}

TEST_F(SettingsTest, UnreadableFileStopsTheSave) {
    MakeSharedDir();
    // A directory of that name exists but cannot be read as a file. The flag has to be up although
    // the load ends in an exception, so that a caller who catches it and saves later does not
    // replace settings it never read.
    std::filesystem::create_directory(SharedDir() + "/CorvelSoftDatIni.Dat");  // exists, cannot be read
    EXPECT_THROW(LoadSettingsFiles(1024), rtl::EInOutError);
    EXPECT_TRUE(SettingsLoadFailed());
}

TEST_F(SettingsTest, AFileBeyondTheOldLimitLoadsWhole) {
    MakeSharedDir();
    Peer("write", "7100");
    LoadSettingsFiles(1024);
    TSettingsStore& st = SettingsStore();
    EXPECT_EQ(st.SettingRecordCount(), 7106);
    // The fillers run from S0 to S7099 behind the six fixed rows, so this is the last record, in
    // slot 7106.
    EXPECT_EQ(st.ReadSetting("FILL", "S7099", "N7099", -1).AsInteger(), 7099);
    st.WriteSetting("FILL", "New", "One", 1, "", "I");
    EXPECT_EQ(st.SettingRecordCount(), 7107);
}

TEST_F(SettingsTest, GridLayouts) {
    MakeSharedDir();
    Peer("write");
    LoadSettingsFiles(1024);
    TSettingsStore& st = SettingsStore();
    // Stored: Placa 80, Entrada 120, placa 95 for this key (any case), one
    // record of another module case and one of another grid.
    const auto columns = LoadGridLayout(st, "movimentoaberto", "PKNG");
    const std::vector<GridColumn> expected = {{"Placa", 95}, {"Entrada", 120}};
    EXPECT_EQ(columns, expected);
    EXPECT_TRUE(LoadGridLayout(st, "MovimentoAberto", "PKNG").empty());  // freed by the first load
    EXPECT_EQ(LoadGridLayout(st, "MovimentoAberto", "pkng"), (std::vector<GridColumn>{{"Saida", 70}}));
    // Store with capped widths, then the file holds exactly one layout of it.
    StoreGridLayout(st, "MovimentoAberto", "PKNG", {{"Placa", 95}, {"Entrada", 120}, {"Valor", 10}}, 150);
    StoreGridLayout(st, "Pequena", "PKNG", {{"A", 31}, {"B", 29}}, 80);
    SaveSettingsFiles();
    const auto lines = Peer("read");
    std::vector<std::string> grid;
    for (const auto& l : lines)
        if (l.rfind("G|", 0) == 0) grid.push_back(l);
    const std::vector<std::string> expectedFile = {
        // Freed slots are left out; each record keeps its slot number.
        "G|Outra|2|50|Codigo|PKNG",           "G|MovimentoAberto|6|90|Placa|PKNG",
        "G|MovimentoAberto|7|90|Entrada|PKNG", "G|MovimentoAberto|8|10|Valor|PKNG",
        "G|Pequena|9|30|A|PKNG",               "G|Pequena|10|29|B|PKNG",
    };
    EXPECT_EQ(grid, expectedFile);
    // A window that loads before it stores keeps one layout run after run.
    for (int run = 0; run < 3; ++run) {
        LoadSettingsFiles(1024);
        // Run 0 finds the three columns saved above, later runs the two stored by the run before.
        // Loading frees the old records before new ones are appended; without it the file would
        // gain another set on each run.
        EXPECT_EQ(LoadGridLayout(SettingsStore(), "MovimentoAberto", "PKNG").size(), run == 0 ? 3u : 2u);
        StoreGridLayout(SettingsStore(), "MovimentoAberto", "PKNG", {{"Placa", 70}, {"Valor", 60}}, 150);
        SaveSettingsFiles();
    }
    LoadSettingsFiles(1024);
    // Outra, two of Pequena and the two stored last. The load numbers them afresh from 1 to 5,
    // which puts Placa at index 3.
    EXPECT_EQ(SettingsStore().GridLayoutRecordCount(), 5);
    EXPECT_EQ(LoadGridLayout(SettingsStore(), "MovimentoAberto", "PKNG"),
              (std::vector<GridColumn>{{"Placa", 70}, {"Valor", 60}}));
    // Freed slots belong to no grid, not even to an empty key.
    ASSERT_EQ(SettingsStore().GridLayouts[3].GridName(), "");
    ASSERT_EQ(SettingsStore().GridLayouts[3].FieldName(), "Placa");
    EXPECT_TRUE(LoadGridLayout(SettingsStore(), "", "").empty());
}

TEST_F(SettingsTest, DamagedKeyReadsCorruptAndSavesUnderANewKey) {
    TSettingsStore st;
    st.WriteSetting("PKNG", "Sec", "Nome", "valor", "d", "S");
    std::string bytes = st.SettingsBytes();
    // Offset 0 holds the key's length, so character n sits at offset n, and 1 + 6 is the seventh.
    bytes[1 + 6] = '0';  // position 7 of the key: zero
    st.LoadSettingsBytes(bytes);
    ASSERT_EQ(st.SettingRecordCount(), 1);
    EXPECT_EQ(st.Settings[0].Name(), "Código corrompido");
    TSettingsStore again;
    // Saving writes the notice itself as the name under a fresh, valid key. The second store reads
    // it as ordinary text, and the old name is gone.
    again.LoadSettingsBytes(st.SettingsBytes());
    EXPECT_EQ(again.Settings[0].Name(), "Código corrompido");
    EXPECT_TRUE(RecordKeyIsValid(again.Settings[0].Key()));
}
