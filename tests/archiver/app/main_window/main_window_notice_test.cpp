// The main window's channel notice check against python3's http.server on
// 127.0.0.1: a new notice shows the notice bar, the notice the channel
// window showed last (the registry's "Last") and error pages show nothing,
// and a refused connection only clears the pending mark.
#include <gtest/gtest.h>

#include <QLabel>
#include <QProcess>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <cstdlib>

#include "archiver/app/http_client.h"
#include "archiver/app/language_texts.h"
#include "archiver/app/main_window/main_window.h"
#include "platform/hooks.h"
#include "platform/ini_file.h"
#include "platform/registry.h"
#include "tests/support/app/screenshots.h"
#include "tests/support/app/local_http_server.h"
#include "tests/support/test_support.h"

namespace {

using namespace vornix;
namespace fs = std::filesystem;

using apptest::ClosedPort;
using apptest::LocalServer;

const char kPtPage[] = "vornix/vornixtv/pt/VornixChannelLog.asp";
const char kEnPage[] = "vornix/vornixtv/en/VornixChannelLog.asp";

// A page of the local server (its folders made on the way).
void WritePage(const fs::path& site, const char* page, const std::string& text) {
    fs::create_directories((site / page).parent_path());
    testsupport::WriteFile(site / page, text);
}

void WriteLast(const char* language, const std::string& value) {
    platform::Registry reg;
    ASSERT_TRUE(reg.OpenKey(std::string("\\Software\\Vornix\\VornixTV\\") + language, true));
    ASSERT_TRUE(reg.WriteString("Last", value));
}

class NoticeTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A proxy of the environment must not stand between us and the
        // local server.
        for (const char* v : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
            unsetenv(v);
        platform::Registry reg;
        reg.DeleteKey("\\Software\\Vornix\\VornixTV");
        std::error_code ec;
        fs::remove(SettingsFileName(), ec);
        WriteLanguageBase(kPortugueseBase);
        previous_ = platform::SetPrompter(&prompter_);
    }
    void TearDown() override {
        platform::SetPrompter(previous_);
        WriteLanguageBase(kPortugueseBase);
    }

    // One tick of the timer, waited for until the request ends. Returns
    // whether a request was started.
    static bool Check(TFormPrincipal& form) {
        form.ConexaoTimer->start();
        form.ConexaoTimerTimer();
        const bool started = form.NoticePending;
        if (started) {
            EXPECT_TRUE(form.HttpCli1->Busy());
            EXPECT_FALSE(form.ConexaoTimer->isActive());
            EXPECT_TRUE(QTest::qWaitFor([&] { return !form.NoticePending; }, 60000));
        }
        return started;
    }
    static bool BarShown(TFormPrincipal& form) {
        EXPECT_EQ(form.AvisosVornixTvPnl->isHidden(), form.TBVornixTV->isHidden());
        return !form.AvisosVornixTvPnl->isHidden();
    }
    static void HideBar(TFormPrincipal& form) {
        form.AvisosVornixTvPnl->hide();
        form.TBVornixTV->hide();
        form.VornixTVLastLbl->clear();
    }

    testsupport::TempDir dir;
    fs::path site = dir / "site";
    platform::ScriptedPrompter prompter_;
    platform::Prompter* previous_ = nullptr;
};

TEST_F(NoticeTest, UrlsOfTheServerSetting) {
    struct Case {
        std::string server;
        int base;
        std::string url;
    };
    const Case cases[] = {
        {"notices.example.invalid", kPortugueseBase, "http://notices.example.invalid/vornix/vornixtv/pt/VornixChannelLog.asp"},
        {"notices.example.invalid:8080/", kEnglishBase, "http://notices.example.invalid:8080/vornix/vornixtv/en/VornixChannelLog.asp"},
        {" https://tv.example.invalid ", kPortugueseBase, "https://tv.example.invalid/vornix/vornixtv/pt/VornixChannelLog.asp"},
        {"HTTP://tv.example.invalid", kEnglishBase, "HTTP://tv.example.invalid/vornix/vornixtv/en/VornixChannelLog.asp"},
        // Other languages keep the page asked for before.
        {"tv.example.invalid", 50000, "previous"},
        {"", kPortugueseBase, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TFormPrincipal::NoticeUrl(c.server, c.base, "previous"), c.url) << c.server;
    for (auto [server, loopback] : {std::pair{"127.0.0.1:8000", true}, std::pair{"http://localhost/", true},
                                    std::pair{"https://[::1]:99", true}, std::pair{"127.5.5.5", true},
                                    std::pair{"tv.example.invalid", false}, std::pair{"128.0.0.1", false},
                                    std::pair{"http://127.0.0.1.example.invalid", false}})
        EXPECT_EQ(TFormPrincipal::IsLoopbackServer(server), loopback) << server;
}

TEST_F(NoticeTest, NoServerNoRequest) {
    TFormPrincipal form;
    EXPECT_EQ(form.NoticeServer, "");
    EXPECT_FALSE(Check(form));
    EXPECT_FALSE(form.HttpCli1->Busy());
    EXPECT_FALSE(BarShown(form));
}

TEST_F(NoticeTest, NewNoticeStoredNoticeErrorPagesAndARefusedPort) {
    REQUIRE_PEER("python3");
    WritePage(site, kPtPage, "  Estreia hoje: arquivos grandes\r\nàs 20h  \r\n");
    WritePage(site, kEnPage, "Premiere today\n");
    LocalServer server(site.string());
    ASSERT_NE(server.Port(), 0);
    const std::string host = "127.0.0.1:" + std::to_string(server.Port());
    // The server is a setting of ours, read with the others.
    {
        platform::IniFile ini(SettingsFileName());
        ASSERT_TRUE(ini.WriteString("VornixTV", "Servidor", host));
    }
    TFormPrincipal form;
    ASSERT_EQ(form.NoticeServer, host);
    ASSERT_EQ(form.LanguageBase, kPortugueseBase);

    // A new notice: the bar shows its text, trimmed.
    ASSERT_TRUE(Check(form));
    EXPECT_EQ(form.HttpCli1->URL, "http://" + host + "/" + kPtPage);
    EXPECT_EQ(form.HttpCli1->StatusCode, 200);
    EXPECT_TRUE(BarShown(form));
    EXPECT_EQ(form.VornixTVLastLbl->text().toStdString(), "Estreia hoje: arquivos grandes\nàs 20h");
    EXPECT_EQ(form.HttpCli1->RcvdStream, nullptr);
    EXPECT_FALSE(form.ConexaoTimer->isActive());

    // The notice the channel window showed last: nothing.
    HideBar(form);
    WriteLast("PT", "Estreia hoje: arquivos grandes\nàs 20h");
    ASSERT_TRUE(Check(form));
    EXPECT_EQ(form.HttpCli1->StatusCode, 200);
    EXPECT_FALSE(BarShown(form));

    // English reads its own page and its own key.
    form.LanguageBase = kEnglishBase;
    ASSERT_TRUE(Check(form));
    EXPECT_EQ(form.HttpCli1->URL, "http://" + host + "/" + kEnPage);
    EXPECT_TRUE(BarShown(form));
    EXPECT_EQ(form.VornixTVLastLbl->text().toStdString(), "Premiere today");
    HideBar(form);
    WriteLast("EN", "Premiere today");
    ASSERT_TRUE(Check(form));
    EXPECT_FALSE(BarShown(form));

    // 404: the server's error page is no notice.
    fs::remove(site / kEnPage);
    WriteLast("EN", "");
    ASSERT_TRUE(Check(form));
    EXPECT_EQ(form.HttpCli1->StatusCode, 404);
    EXPECT_FALSE(BarShown(form));
    EXPECT_EQ(form.VornixTVLastLbl->text().toStdString(), "");

    // A refused port: the request ends with a socket error, which clears
    // the pending mark, and nothing shows.
    form.NoticeServer = "127.0.0.1:" + std::to_string(ClosedPort());
    ASSERT_TRUE(Check(form));
    EXPECT_FALSE(form.NoticePending);
    EXPECT_FALSE(form.HttpCli1->ErrorText.empty());
    EXPECT_FALSE(BarShown(form));
    // A later tick asks again.
    form.NoticeServer = host;
    form.LanguageBase = kPortugueseBase;
    WriteLast("PT", "an older notice");
    ASSERT_TRUE(Check(form));
    EXPECT_TRUE(BarShown(form));
}

TEST_F(NoticeTest, NoSecondRequestWhileOneRuns) {
    REQUIRE_PEER("python3");
    WritePage(site, kPtPage, "Hoje\n");
    LocalServer server(site.string());
    ASSERT_NE(server.Port(), 0);
    TFormPrincipal form;
    form.NoticeServer = "127.0.0.1:" + std::to_string(server.Port());
    form.ConexaoTimerTimer();
    ASSERT_TRUE(form.NoticePending);
    const std::string url = form.HttpCli1->URL;
    form.NoticeServer = "127.0.0.1:1";
    form.ConexaoTimerTimer();  // ignored: the first request still runs
    EXPECT_EQ(form.HttpCli1->URL, url);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !form.NoticePending; }, 60000));
    EXPECT_TRUE(BarShown(form));
}

TEST_F(NoticeTest, ScreenshotsOfTheNoticeBar) {
    REQUIRE_PEER("python3");
    WritePage(site, kPtPage, "Novo episódio: compactando backups com scripts\n");
    WritePage(site, kEnPage, "New episode: backing up with scripts\n");
    LocalServer server(site.string());
    ASSERT_NE(server.Port(), 0);
    for (int base : {kPortugueseBase, kEnglishBase}) {
        WriteLanguageBase(base);
        TFormPrincipal form;
        ASSERT_EQ(form.LanguageBase, base);
        form.NoticeServer = "127.0.0.1:" + std::to_string(server.Port());
        form.show();
        ASSERT_TRUE(Check(form));
        ASSERT_TRUE(BarShown(form));
        EXPECT_TRUE(form.AvisosVornixTvPnl->isVisible());
        EXPECT_FALSE(apptest::SaveScreenshot(form, "TFormPrincipal-Notice").empty());
        form.close();
    }
}

}  // namespace
