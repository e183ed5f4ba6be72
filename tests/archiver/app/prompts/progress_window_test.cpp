// The progress window: shown and closed by the program only, fixed in size,
// minimizing the program with it, and its cancel stopping real runs of the
// zip writer and of the vendor zip layer.
#include "archiver/app/prompts/progress_window.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCloseEvent>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <memory>

#include "archiver/app/language_texts.h"
#include "archiver/app/prompts/running_operation.h"
#include "ui/run_modal.h"
#include "archiver/app/vornix_settings.h"
#include "archiver/formats/vendorzip/vendor_zip.h"
#include "archiver/formats/zip/unzip.h"
#include "archiver/formats/zip/zip_writer.h"
#include "platform/hooks.h"
#include "tests/archiver/formats/zip/zip_writer_fixture.h"
#include "tests/support/app/screenshots.h"
#include "tests/support/test_support.h"

namespace vornix {
namespace {

namespace fs = std::filesystem;

class ProgressWindowTest : public ::testing::Test {
protected:
    void TearDown() override {
        ShowProgressWindow(false, false);
        CurrentCompressor = nullptr;
        CurrentExtractor = nullptr;
        CurrentTester = nullptr;
        ProgramVendorHandle = 0;
        FormPrincipal->LanguageBase = kPortugueseBase;
    }
};

TEST_F(ProgressWindowTest, ShownClearedAndClosedByTheProgramOnly) {
    ShowProgressWindow(true, true);
    ASSERT_TRUE(FrmProgress);
    TFrmProgress* form = FrmProgress;
    EXPECT_TRUE(form->isVisible());
    EXPECT_FALSE(form->isModal());
    for (QGroupBox* g : {form->TArqGrp, form->TBackupGrp, form->TTotalGrp, form->TUnidadeGrp})
        EXPECT_TRUE(g->isVisible()) << g->objectName().toStdString();
    EXPECT_EQ(form->minimumSize(), form->maximumSize());
    const QSize withTotals = form->size();

    // Written by an operation, then shown again for the next one: all clear.
    form->setWindowTitle("a.zip");
    form->PastaLb->setText("/home/u");
    form->ArquivoLb->setText("a.txt 40%");
    form->ProgressBar1->setValue(40);
    form->MensagemLb->setText("Adding");
    form->TArqLbl->setText("12 KB");
    ShowProgressWindow(true, false);
    EXPECT_EQ(FrmProgress.data(), form);  // the same window
    EXPECT_TRUE(form->windowTitle().isEmpty());
    EXPECT_TRUE(form->PastaLb->text().isEmpty());
    EXPECT_TRUE(form->ArquivoLb->text().isEmpty());
    EXPECT_TRUE(form->MensagemLb->text().isEmpty());
    EXPECT_TRUE(form->TArqLbl->text().isEmpty());
    EXPECT_EQ(form->ProgressBar1->value(), 0);
    for (QGroupBox* g : {form->TArqGrp, form->TBackupGrp, form->TTotalGrp, form->TUnidadeGrp})
        EXPECT_FALSE(g->isVisible()) << g->objectName().toStdString();
    EXPECT_EQ(form->minimumSize(), form->maximumSize());
    EXPECT_LT(form->height(), withTotals.height());

    // The title bar's close, Escape and a close event from outside do nothing.
    EXPECT_FALSE(form->close());
    QTest::keyClick(form, Qt::Key_Escape);
    QCloseEvent outside;
    QApplication::sendEvent(form, &outside);
    EXPECT_FALSE(outside.isAccepted());
    EXPECT_TRUE(form->isVisible());
    EXPECT_TRUE(FrmProgress);

    QPointer<TFrmProgress> watch(form);
    ShowProgressWindow(false, false);
    EXPECT_FALSE(FrmProgress);
    EXPECT_FALSE(form->isVisible());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(watch);
}

TEST_F(ProgressWindowTest, MinimizingItMinimizesEveryWindowOfTheProgram) {
    QWidget other;
    other.show();
    ShowProgressWindow(true, true);
    FrmProgress->showMinimized();
    EXPECT_TRUE(other.windowState() & Qt::WindowMinimized);
    EXPECT_TRUE(FrmProgress->isVisible());
}

TEST_F(ProgressWindowTest, CancelReachesEveryRunningComponentAndSaysAborting) {
    TZip zip;
    TUnZip unzip;
    TUnZip tester;
    std::vector<int> codes;
    auto collect = [&](rtl::TObject*, const std::string&, const std::string&, const std::string&, int code) {
        codes.push_back(code);
    };
    zip.OnError = unzip.OnError = tester.OnError = collect;
    CurrentCompressor = &zip;
    CurrentExtractor = &unzip;
    CurrentTester = &tester;
    ProgramVendorHandle = vendorzip::XzCreateXceedZipA();
    ShowProgressWindow(true, true);
    QTest::mouseClick(FrmProgress->CancelarBtn, Qt::LeftButton);
    EXPECT_TRUE(zip.GetCancel());
    EXPECT_TRUE(unzip.GetCancel());
    EXPECT_TRUE(tester.GetCancel());
    EXPECT_EQ(codes, (std::vector<int>{25443, 25443, 25443}));
    EXPECT_EQ(FrmProgress->MensagemLb->text().toStdString(), LanguageText(105));
    vendorzip::XzDestroyXceedZip(ProgramVendorHandle);

    // Nothing running: only the message.
    CurrentCompressor = nullptr;
    CurrentExtractor = nullptr;
    CurrentTester = nullptr;
    ProgramVendorHandle = 0;
    FrmProgress->MensagemLb->clear();
    CancelRunningOperation();
    EXPECT_EQ(FrmProgress->MensagemLb->text().toStdString(), LanguageText(105));
}

TEST_F(ProgressWindowTest, QuittingCancelsTheRunningOperationFirst) {
    TZip zip;
    CurrentCompressor = &zip;
    ShowProgressWindow(true, true);
    ASSERT_TRUE(QMetaObject::invokeMethod(qApp, "aboutToQuit", Qt::DirectConnection));
    EXPECT_TRUE(zip.GetCancel());
    EXPECT_TRUE(FrmProgress->isVisible());

    // Once the program closes the window, quitting cancels nothing.
    TZip next;
    CurrentCompressor = &next;
    ShowProgressWindow(false, false);
    ASSERT_TRUE(QMetaObject::invokeMethod(qApp, "aboutToQuit", Qt::DirectConnection));
    EXPECT_FALSE(next.GetCancel());
}

// The real thing: a 50 MiB file added to an existing archive, the window
// shown as the add shows it, the engine pumping events in its progress, a
// close from the title bar and then the cancel button arriving as events.
class ProgressCancelRun : public ZipWriterFixture {
protected:
    void SetUp() override {
        ZipWriterFixture::SetUp();
        InstallQtProcessMessages();
        Put("old.txt", "kept as it was\n");
        Put("big.bin", testsupport::RandomBytes(50u << 20, 11));
        TZip first;
        CollectErrors(first);
        Run(first, TSwitch::swAdd, {(src / "old.txt").string()});
        ASSERT_TRUE(fs::exists(arc));
        ASSERT_TRUE(codes.empty());
        before = testsupport::ReadFile(arc);
    }
    void TearDown() override {
        platform::SetProcessMessagesHook({});
        ShowProgressWindow(false, false);
        CurrentCompressor = nullptr;
        ProgramVendorHandle = 0;
    }

    // Posts the title-bar close and then the cancel click, to arrive while
    // the run pumps events; records what the window did with the close.
    void ScheduleCloseThenCancel() {
        QTimer::singleShot(0, FrmProgress, [this] {
            closed = FrmProgress->close();
            QTimer::singleShot(0, FrmProgress, [this] {
                stillShown = FrmProgress && FrmProgress->isVisible();
                QTest::mouseClick(FrmProgress->CancelarBtn, Qt::LeftButton);
                clicked = true;
            });
        });
    }

    std::string before;
    bool closed = true, stillShown = false, clicked = false;
};

TEST_F(ProgressCancelRun, CancelStopsTheZipWriterAndKeepsTheOldArchive) {
    TZip zip;
    CollectErrors(zip);
    int progressEvents = 0;
    // The close and the cancel are posted from the first progress event, so
    // they arrive while the run pumps events in its progress however slowly
    // the machine gets there.
    zip.OnProgress = [&](rtl::TObject*, rtl::Byte, rtl::Byte byArchive) {
        if (progressEvents++ == 0) ScheduleCloseThenCancel();
        if (FrmProgress) FrmProgress->ProgressBar1->setValue(byArchive);
    };
    CurrentCompressor = &zip;
    ShowProgressWindow(true, true);
    Run(zip, TSwitch::swAdd, {(src / "big.bin").string()});
    CurrentCompressor = nullptr;

    EXPECT_TRUE(clicked);
    EXPECT_FALSE(closed);
    EXPECT_TRUE(stillShown);
    EXPECT_GT(progressEvents, 0);
    EXPECT_TRUE(Reported(25443));
    EXPECT_EQ(FrmProgress->MensagemLb->text().toStdString(), LanguageText(105));
    EXPECT_EQ(testsupport::ReadFile(arc), before);
    // Nothing of the abandoned run is left in the temp folder.
    EXPECT_TRUE(fs::is_empty(tmp / "temp"));
}

TEST_F(ProgressCancelRun, CancelStopsTheVendorLayer) {
    using namespace vendorzip;
    Integer h = XzCreateXceedZipA();
    ProgramVendorHandle = h;
    XzSetZipFilenameA(h, arc);
    XzSetFilesToProcessA(h, (src / "big.bin").string());
    XzSetTempFolderA(h, (tmp / "temp").string());
    ShowProgressWindow(true, true);
    bool asked = false;
    XzSetXceedZipWindow(h, [&](Integer, TXzEventRecord&) {
        if (asked || !FrmProgress) return;
        asked = true;
        QTest::mouseClick(FrmProgress->CancelarBtn, Qt::LeftButton);
    });
    Integer result = XzZip(h);
    XzDestroyXceedZip(h);
    ProgramVendorHandle = 0;
    EXPECT_TRUE(asked);
    EXPECT_EQ(result, xz::kAborted);
    EXPECT_EQ(testsupport::ReadFile(arc), before);
}

TEST_F(ProgressCancelRun, CancellingAnEngineRunLeavesTheIdleVendorHandleWorking) {
    using namespace vendorzip;
    Integer h = XzCreateXceedZipA();
    ProgramVendorHandle = h;
    ShowProgressWindow(true, true);
    QTest::mouseClick(FrmProgress->CancelarBtn, Qt::LeftButton);
    // The next vendor action on the program's handle is not born aborted.
    XzSetZipFilenameA(h, arc);
    Put("new.txt", "added after the cancel\n");
    XzSetFilesToProcessA(h, (src / "new.txt").string());
    XzSetTempFolderA(h, (tmp / "temp").string());
    XzSetPreservePaths(h, 0);
    Integer result = XzZip(h);
    XzDestroyXceedZip(h);
    ProgramVendorHandle = 0;
    EXPECT_EQ(result, xz::kSuccess);
}

TEST_F(ProgressWindowTest, Screenshots) {
    for (int32_t base : {kPortugueseBase, kEnglishBase}) {
        FormPrincipal->LanguageBase = base;
        ShowProgressWindow(false, false);
        ShowProgressWindow(true, true);
        TFrmProgress* f = FrmProgress;
        f->setWindowTitle("backup.zip");
        f->PastaLb->setText("/home/ana/Documentos/relatorios");
        f->ArquivoLb->setText("vendas-2026.ods  (62%)");
        f->ProgressBar1->setValue(41);
        f->TArqLbl->setText("18.432 KB");
        f->TBackupLbl->setText("7.310 KB  (60%)");
        f->TTotalLbl->setText("12 / 30");
        f->TUnidadeLbl->setText("40.221.004 KB");
        f->MensagemLb->setText(base == kEnglishBase ? "Adding files..." : "Adicionando arquivos...");
        EXPECT_FALSE(apptest::SaveScreenshot(*f, "TFrmProgress").empty());
    }
}

}  // namespace
}  // namespace vornix
