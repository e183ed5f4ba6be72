/*
 * Shows how a running operation advances and carries the user's cancel to whatever is doing the
 * work. The global pointers and the vendor handle name the work in progress, and
 * CancelRunningOperation reads them; the cancel button and the end of the session both lead there.
 * ShowProgressWindow creates or reuses the single window, resets and centres it, and later closes
 * it. The flag ClosedByProgram separates that close from one the user tries, which is refused.
 */
#include "archiver/app/prompts/progress_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QSessionManager>
#include <QVBoxLayout>

#include "archiver/app/form_routines.h"
#include "archiver/app/language_texts.h"
#include "archiver/app/prompts/running_operation.h"
#include "ui/translate_form.h"
#include "archiver/engine/reader/reader_base.h"
#include "archiver/engine/writer/writer_base.h"
#include "archiver/formats/vendorzip/vendor_zip.h"

#include "archiver/app/operations/operation_runner.h"

namespace vornix {

// Null means nothing of that kind is running. A cancel calls SetCancel on each one that is set, so
// a pointer must be cleared before its object goes away.
TCustomCClass* CurrentCompressor = nullptr;
TCustomDClass* CurrentExtractor = nullptr;
TCustomDClass* CurrentTester = nullptr;
// Zero means there is no handle, and a cancel then makes no vendor call.
rtl::Integer ProgramVendorHandle = 0;
// A QPointer turns null by itself when the window is destroyed, so a plain test is enough before
// using it.
QPointer<TFrmProgress> FrmProgress;

namespace {

// Hands the new label back through the reference, which fills the caller's field. The label is a
// child of the group and is hidden or shown with it.
QGroupBox* TotalGroup(QWidget* parent, int tag, QLabel*& label, const char* groupName, const char* labelName) {
    auto* g = new QGroupBox(parent);
    g->setObjectName(groupName);
    g->setProperty("Tag", tag);
    label = new QLabel(g);
    label->setObjectName(labelName);
    label->setAlignment(Qt::AlignCenter);
    label->setMinimumWidth(110);
    auto* l = new QVBoxLayout(g);
    l->addWidget(label);
    return g;
}

QLineEdit* ReadOnlyBox(QWidget* parent, const char* name) {
    auto* e = new QLineEdit(parent);
    e->setObjectName(name);
    e->setReadOnly(true);
    // Tab skips these boxes, so keyboard focus stays off fields that only display a path.
    e->setFocusPolicy(Qt::NoFocus);
    return e;
}

}  // namespace

TFrmProgress::TFrmProgress(QWidget* parent) : QWidget(parent, Qt::Window) {
    setObjectName("FrmProgress");
    // A system menu and a minimize box; the close button is there as on
    // every window but closes nothing the program did not close itself.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);

    PastaCaptionLbl = new QLabel(this);
    PastaCaptionLbl->setObjectName("PastaCaptionLbl");
    PastaCaptionLbl->setProperty("Tag", 23);
    PastaLb = ReadOnlyBox(this, "PastaLb");
    ArquivoCaptionLbl = new QLabel(this);
    ArquivoCaptionLbl->setObjectName("ArquivoCaptionLbl");
    ArquivoCaptionLbl->setProperty("Tag", 24);
    ArquivoLb = ReadOnlyBox(this, "ArquivoLb");
    PastaCaptionLbl->setBuddy(PastaLb);
    ArquivoCaptionLbl->setBuddy(ArquivoLb);

    ProgressBar1 = new QProgressBar(this);
    ProgressBar1->setObjectName("ProgressBar1");
    ProgressBar1->setRange(0, 100);

    TArqGrp = TotalGroup(this, 324, TArqLbl, "TArqGrp", "TArqLbl");
    TBackupGrp = TotalGroup(this, 325, TBackupLbl, "TBackupGrp", "TBackupLbl");
    TTotalGrp = TotalGroup(this, 693, TTotalLbl, "TTotalGrp", "TTotalLbl");
    TUnidadeGrp = TotalGroup(this, 326, TUnidadeLbl, "TUnidadeGrp", "TUnidadeLbl");
    TTotalGrp->setVisible(false);

    MensagemLb = new QLabel(this);
    MensagemLb->setObjectName("MensagemLb");
    MensagemLb->setFrameShape(QFrame::StyledPanel);
    MensagemLb->setFrameShadow(QFrame::Sunken);
    MensagemLb->setAlignment(Qt::AlignCenter);
    MensagemLb->setMinimumHeight(24);

    CancelarBtn = new QPushButton(this);
    CancelarBtn->setObjectName("CancelarBtn");
    CancelarBtn->setProperty("Tag", 25);
    connect(CancelarBtn, &QPushButton::clicked, this, [this] { CancelarBtnClick(); });

    auto* paths = new QGridLayout;
    paths->addWidget(PastaCaptionLbl, 0, 0);
    paths->addWidget(PastaLb, 0, 1);
    paths->addWidget(ArquivoCaptionLbl, 1, 0);
    paths->addWidget(ArquivoLb, 1, 1);
    auto* totals = new QHBoxLayout;
    for (QGroupBox* g : {TArqGrp, TBackupGrp, TTotalGrp, TUnidadeGrp}) totals->addWidget(g);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(MensagemLb, 1);
    bottom->addWidget(CancelarBtn);
    auto* main = new QVBoxLayout(this);
    main->addLayout(paths);
    main->addWidget(ProgressBar1);
    main->addLayout(totals);
    main->addLayout(bottom);
    PastaLb->setMinimumWidth(380);

    TranslateForm(this);
    FixFormScaling(*this);
    // Plain panels: the window keeps the button-face colour of the style.
    (void)IsWindowsXP();

    // Logging out or quitting counts as a cancel. With this window as context object, both
    // connections end when it is destroyed.
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        connect(app, &QGuiApplication::commitDataRequest, this, [this](QSessionManager&) { SessionEnding(); });
        connect(app, &QCoreApplication::aboutToQuit, this, [this] { SessionEnding(); });
    }
    FixSize();
}

TFrmProgress::~TFrmProgress() = default;

// A fixed size is a minimum and a maximum in one, so the limits of the last call are lifted first.
// The layout is then activated to take in groups just shown or hidden, and its new size is frozen.
void TFrmProgress::FixSize() {
    setMinimumSize(0, 0);
    setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    if (layout()) layout()->activate();
    setFixedSize(sizeHint());
}

void TFrmProgress::ShowTotals(bool show) {
    for (QGroupBox* g : {TArqGrp, TBackupGrp, TTotalGrp, TUnidadeGrp}) g->setVisible(show);
    FixSize();
}

void TFrmProgress::ClearProgress() {
    setWindowTitle(QString());
    ProgressBar1->setValue(0);
    for (QLineEdit* e : {PastaLb, ArquivoLb}) e->clear();
    for (QLabel* l : {MensagemLb, TArqLbl, TBackupLbl, TTotalLbl, TUnidadeLbl}) l->clear();
}

void TFrmProgress::CancelarBtnClick() { CancelRunningOperation(); }

// Once the program has closed the window it may still exist until its deferred deletion; the flag
// keeps a quit in that time from cancelling other work.
void TFrmProgress::SessionEnding() {
    if (!ClosedByProgram) CancelarBtnClick();
}

void TFrmProgress::closeEvent(QCloseEvent* event) {
    // Only the program closes this window; the user stops the operation with
    // the cancel button, which leaves the program a consistent state.
    if (!ClosedByProgram) {
        event->ignore();
        return;
    }
    QWidget::closeEvent(event);
}

void TFrmProgress::keyPressEvent(QKeyEvent* event) {
    // Alt+F4 and Escape are no way around the cancel button either.
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void TFrmProgress::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // FMinimizing stops a state change of this window that arrives during the loop below from
    // starting a second one.
    if (event->type() != QEvent::WindowStateChange || FMinimizing) return;
    if (!(windowState() & Qt::WindowMinimized)) return;
    // Minimizing the progress window puts the whole program away.
    FMinimizing = true;
    // Hidden windows are skipped because showMinimized would make them visible. Restoring this
    // window does not bring the others back.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w != this && w->isVisible() && !(w->windowState() & Qt::WindowMinimized)) w->showMinimized();
    FMinimizing = false;
}

// Tells every possible worker, since more than one may be set at once. This passes on the request
// and does not wait for the work to end.
void CancelRunningOperation() {
    // The vendor handle keeps its abort mark until someone clears it, so an
    // idle handle is left alone: marking it would fail its next action.
    if (ProgramVendorHandle != 0 && vendorzip::XzGetCurrentOperation(ProgramVendorHandle) != vendorzip::xz_op::kNone)
        vendorzip::XzSetAbort(ProgramVendorHandle, 1);
    if (CurrentCompressor) CurrentCompressor->SetCancel(true);
    if (CurrentExtractor) CurrentExtractor->SetCancel(true);
    if (CurrentTester) CurrentTester->SetCancel(true);
    TOperationRunner::CancelAll();
    // Handlers run here may close the progress window, so FrmProgress is tested after this call
    // and not before it.
    if (QCoreApplication::instance()) QCoreApplication::processEvents();
    if (FrmProgress) {
        FrmProgress->MensagemLb->setText(QString::fromStdString(LanguageText(txtPromptAborting)));
        // Painted at once, because the busy operation may not return to the event loop soon.
        FrmProgress->MensagemLb->repaint();
    }
}

// Does nothing without a QApplication, since widgets cannot exist then; callers need not check.
// Showing twice in a row reuses the window with its contents cleared.
void ShowProgressWindow(bool Show, bool Details) {
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return;
    if (Show) {
        if (!FrmProgress) FrmProgress = new TFrmProgress(nullptr);
        FrmProgress->ClearProgress();
        // Comes before the move because it settles the size used for centring. For a screen centre
        // of (960, 540) and a 500 by 200 window, whose own centre is (249, 99), the corner goes to
        // (711, 441).
        FrmProgress->ShowTotals(Details);
        FrmProgress->ClosedByProgram = false;
        if (QScreen* s = QGuiApplication::primaryScreen())
            FrmProgress->move(s->availableGeometry().center() - FrmProgress->rect().center());
        FrmProgress->show();
    } else if (FrmProgress) {
        TFrmProgress* form = FrmProgress;
        // Cleared before closing, so code that runs during the close finds no window to write to,
        // and a new show makes a fresh one.
        FrmProgress = nullptr;
        // Must be set before close, or closeEvent would refuse it.
        form->ClosedByProgram = true;
        form->close();
        // Deleted from the event loop: a handler of the closing window may
        // still be on the stack.
        form->deleteLater();
    }
    // Lets the window appear or vanish now, even if the caller goes straight on with long work.
    QCoreApplication::processEvents();
}

}  // namespace vornix
