/*
 * Keeps a form's position, window state and focused control between runs, in an ini file or the
 * registry behind one text store interface. TKvtPlacement hooks the form's events: before a Show
 * it reads the stored values and applies them, and after an accepted Close, a dialog's finish or
 * at its own destruction it writes them back. FStore points to the open store during such a pass,
 * so helpers and user handlers share it. FRestored keeps an active placement from saving before it
 * has loaded, and FSaved keeps the destructor from saving a second time.
 */
#include "ui/form_placement.h"

#include <QCoreApplication>
#include <QDialog>
#include <QEvent>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <cmath>
#include <cstdio>
#include <exception>
#include <filesystem>

#include "ui/window_hook.h"
#include "platform/ini_file.h"
#include "platform/places.h"
#include "platform/registry.h"

namespace vornix {

namespace {

// Cuts at the last "::", so a::b::TMain gives TMain and section names carry no namespace.
std::string ClassNameOf(const QObject* object) {
    std::string name = object->metaObject()->className();
    size_t colon = name.rfind("::");
    return colon == std::string::npos ? name : name.substr(colon + 2);
}

// Accepts a word only if all of it is a decimal number in the 32-bit range, so "12x" fails. On
// failure `out` keeps its value; LoadWindowPlacement relies on that for its defaults.
bool ReadInt(const std::string& word, int& out) {
    if (word.empty()) return false;
    try {
        size_t used = 0;
        long v = std::stol(word, &used, 10);
        if (used != word.size() || v < INT32_MIN || v > INT32_MAX) return false;
        out = int(v);
        return true;
    } catch (...) {
        return false;
    }
}

const char* const kPosDelims = " ,";

void Report(const char* where, const std::exception* e) {
    std::fprintf(stderr, "vornix: %s: %s\n", where, e ? e->what() : "unknown error");
}

}  // namespace

TRegistryPlacementStore::TRegistryPlacementStore(std::string key, std::string registryFile) : FKey(std::move(key)) {
    FRegistry = std::make_unique<platform::Registry>(registryFile.empty() ? platform::Registry("vornix")
                                                                          : platform::Registry::AtFile(registryFile));
}

TRegistryPlacementStore::~TRegistryPlacementStore() = default;

std::optional<std::string> TRegistryPlacementStore::ReadText(const std::string& section, const std::string& name) {
    // A key that does not open reads as no value, which lets StoreReadText supply the caller's
    // default.
    if (!FRegistry->OpenKey("\\" + FKey + "\\" + section, false)) return std::nullopt;
    return FRegistry->ReadString(name);
}

bool TRegistryPlacementStore::WriteText(const std::string& section, const std::string& name,
                                        const std::string& value) {
    return FRegistry->OpenKey("\\" + FKey + "\\" + section, true) && FRegistry->WriteString(name, value);
}

TIniPlacementStore::TIniPlacementStore(const std::string& fileName)
    : FIni(std::make_unique<platform::IniFile>(fileName)) {}

TIniPlacementStore::~TIniPlacementStore() = default;

std::optional<std::string> TIniPlacementStore::ReadText(const std::string& section, const std::string& name) {
    // Passing an unlikely text as the default tells an absent entry from one stored empty; the
    // latter comes back as an empty string.
    const std::string missing = "\x01missing";
    std::string v = FIni->ReadString(section, name, missing);
    if (v == missing) return std::nullopt;
    return v;
}

bool TIniPlacementStore::WriteText(const std::string& section, const std::string& name, const std::string& value) {
    std::string v = value;
    // A value already enclosed in matching quotes gets an outer double pair: 'a' is written as
    // "'a'". The size test keeps a single quote character from counting as both ends.
    if (v.size() >= 2 && ((v.front() == '"' && v.back() == '"') || (v.front() == '\'' && v.back() == '\'')))
        v = "\"" + v + "\"";
    return FIni->WriteString(section, name, v);
}

std::string StoreReadText(TPlacementStore* store, const std::string& section, const std::string& name,
                          const std::string& def) {
    // Without a store, reads give the default and writes do nothing, so callers need no check of
    // their own.
    if (!store) return def;
    return store->ReadText(section, name).value_or(def);
}

void StoreWriteText(TPlacementStore* store, const std::string& section, const std::string& name,
                    const std::string& value) {
    if (store) store->WriteText(section, name, value);
}

int32_t StoreReadNumber(TPlacementStore* store, const std::string& section, const std::string& name, int32_t def) {
    int v = 0;
    // The empty default makes ReadInt fail for an absent entry, so absent and malformed numbers
    // both end up as `def`.
    return ReadInt(StoreReadText(store, section, name, ""), v) ? v : def;
}

void StoreWriteNumber(TPlacementStore* store, const std::string& section, const std::string& name, int32_t value) {
    StoreWriteText(store, section, name, std::to_string(value));
}

// Gives for example "(1920x1080)", or "(0x0)" without a screen. The text becomes part of the entry
// names, so changing its form would orphan stored positions.
std::string ResolutionSuffix() {
    QScreen* screen = QGuiApplication::primaryScreen();
    QSize size = screen ? screen->geometry().size() : QSize(0, 0);
    char buf[64];
    std::snprintf(buf, sizeof buf, "(%dx%d)", size.width(), size.height());
    return buf;
}

std::string ReadPerResolution(TPlacementStore* store, const std::string& section, const std::string& name) {
    std::string v = StoreReadText(store, section, name + ResolutionSuffix(), "");
    // A resolution not seen before falls back to the plain entry, which WritePerResolution
    // overwrites on each save and which so holds the latest position at any resolution.
    return v.empty() ? StoreReadText(store, section, name, "") : v;
}

void WritePerResolution(TPlacementStore* store, const std::string& section, const std::string& name,
                        const std::string& value) {
    StoreWriteText(store, section, name + ResolutionSuffix(), value);
    StoreWriteText(store, section, name, value);
}

// Words and the result count from 1, and 0 means there is no such word. A run of delimiters
// separates only once: in "10, 20" word 2 starts at 5, and "10,,20" also has just two words.
int NthWordStart(int n, const std::string& text, const std::string& delims) {
    size_t i = 0;
    int count = 0;
    auto isDelim = [&](char c) { return delims.find(c) != std::string::npos; };
    while (i < text.size() && count != n) {
        while (i < text.size() && isDelim(text[i])) ++i;
        if (i < text.size()) ++count;
        if (count != n)
            while (i < text.size() && !isDelim(text[i])) ++i;
        else
            return int(i) + 1;
    }
    return 0;
}

std::string NthWord(int n, const std::string& text, const std::string& delims) {
    int start = NthWordStart(n, text, delims);
    if (start == 0) return {};
    // Back to a 0-based index; the word then runs to the next delimiter or the end of the text.
    size_t i = size_t(start - 1), end = i;
    while (end < text.size() && delims.find(text[end]) == std::string::npos) ++end;
    return text.substr(i, end - i);
}

namespace {
std::string ProgramName() {
    // Only the last suffix is dropped, so "tool.v2.exe" gives "tool.v2". The ini file name and the
    // registry key both derive from this, so renaming the program starts with fresh settings.
    std::string name = QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName().toStdString();
    return name.empty() ? "vornix" : name;
}
}  // namespace

std::string PlacementIniFileName() { return ProgramName() + ".INI"; }

std::string PlacementRegistryKey() { return "Software\\" + ProgramName(); }

// A window uses its class name, so windows of one class share a section. A child widget puts its
// window's class directly before its object name, as in TMainList, while a component that is no
// widget but belongs to a window gets a dot, as in TMain.Timer. These names are storage keys and
// must stay stable.
std::string PlacementSectionFor(QObject* component) {
    if (!component) return {};
    auto* widget = qobject_cast<QWidget*>(component);
    if (widget && widget->isWindow()) return ClassNameOf(widget);
    if (widget) {
        std::string prefix;
        if (QWidget* form = widget->window(); form && form != widget)
            prefix = ClassNameOf(form);
        else if (widget->parentWidget())
            prefix = widget->parentWidget()->objectName().toStdString();
        return prefix + widget->objectName().toStdString();
    }
    auto* owner = qobject_cast<QWidget*>(component->parent());
    if (owner && owner->isWindow()) return ClassNameOf(owner) + "." + component->objectName().toStdString();
    return component->objectName().toStdString();
}

int ScreenPixelsPerInch() {
    QScreen* screen = QGuiApplication::primaryScreen();
    // Rounded to a whole number because the stored value is compared for equality on loading.
    return screen ? int(std::lround(screen->logicalDotsPerInch())) : 96;
}

// Wayland does not let a client choose its window's position, so there only the size can be
// restored. The prefix test also covers platform names such as "wayland-egl".
bool CanPlaceWindows() { return !QGuiApplication::platformName().startsWith("wayland"); }

void SaveWindowPlacement(QWidget& form, TPlacementStore* store, const std::string& section) {
    // A maximized, minimized or full screen form stores the geometry it would return to, so that a
    // later restore does not produce a normal window of screen size.
    QRect normal = (form.isMaximized() || form.isMinimized() || form.isFullScreen()) && form.normalGeometry().isValid()
                       ? form.normalGeometry()
                       : form.geometry();
    // Minimized is tested first and wins if both states are set; full screen alone is stored as 1,
    // like a normal window.
    int showCmd = form.isMinimized() ? 2 : form.isMaximized() ? 3 : 1;
    StoreWriteNumber(store, section, "Flags", 0);
    StoreWriteNumber(store, section, "ShowCmd", showCmd);
    StoreWriteNumber(store, section, "PixelsPerInch", ScreenPixelsPerInch());
    // Qt keeps no minimized or maximized position of its own: the usual
    // "none" of both.
    WritePerResolution(store, section, "MinMaxPos", "-1,-1,-1,-1");
    // Right and bottom are stored as left + width and top + height, not as QRect::right(), which
    // is one less. Left 100 and width 300 give 400, and loading gets 300 back from 400 - 100.
    WritePerResolution(store, section, "NormPos",
                       std::to_string(normal.left()) + "," + std::to_string(normal.top()) + "," +
                           std::to_string(normal.left() + normal.width()) + "," +
                           std::to_string(normal.top() + normal.height()));
}

void LoadWindowPlacement(QWidget& form, TPlacementStore* store, const std::string& section, bool loadPosition,
                         bool loadState) {
    if (!loadPosition && !loadState) return;
    if (loadPosition) {
        std::string minMax = ReadPerResolution(store, section, "MinMaxPos");
        std::string norm = ReadPerResolution(store, section, "NormPos");
        int ppi = ScreenPixelsPerInch();
        // A position stored at another pixel density is ignored, as its sizes would not fit. An
        // absent PixelsPerInch counts as the current one. MinMaxPos matters only by being present;
        // its numbers are not used.
        if ((!minMax.empty() || !norm.empty()) && StoreReadNumber(store, section, "PixelsPerInch", ppi) == ppi) {
            QRect g = form.geometry();
            // The current edges are the defaults: a word that is absent or no number leaves its
            // edge where it is.
            int left = g.left(), top = g.top(), right = g.left() + g.width(), bottom = g.top() + g.height();
            ReadInt(NthWord(1, norm, kPosDelims), left);
            ReadInt(NthWord(2, norm, kPosDelims), top);
            ReadInt(NthWord(3, norm, kPosDelims), right);
            ReadInt(NthWord(4, norm, kPosDelims), bottom);
            // A form without a sizeable border keeps its own size.
            bool fixed = form.minimumSize() == form.maximumSize();
            if (fixed) {
                // The far edges follow the new origin: a form 200 wide moved to left 50 ends at
                // 250, whatever width was stored.
                right = left + g.width();
                bottom = top + g.height();
            }
            // An empty or reversed rectangle is dropped and the form keeps its geometry.
            if (left < right && top < bottom) {
                if (CanPlaceWindows())
                    form.setGeometry(left, top, right - left, bottom - top);
                else
                    form.resize(right - left, bottom - top);
            }
        }
    }
    if (loadState) {
        Qt::WindowStates state = Qt::WindowNoState;
        // Saving writes 1, 2 or 3; 6 and 7 are accepted as minimized too. An absent or other value
        // gives a normal window.
        switch (StoreReadNumber(store, section, "ShowCmd", 0)) {
            case 2:
            case 6:
            case 7: state = Qt::WindowMinimized; break;
            case 3: state = Qt::WindowMaximized; break;
            default: break;
        }
        form.setWindowState(state);
    }
    form.update();
}

bool TWinMinMaxInfo::DefaultMinMaxInfo() const {
    return MaxPosLeft == 0 && MaxPosTop == 0 && MaxSizeHeight == 0 && MaxSizeWidth == 0 && MaxTrackHeight == 0 &&
           MaxTrackWidth == 0 && MinTrackHeight == 0 && MinTrackWidth == 0;
}

TKvtPlacement::TKvtPlacement(QWidget* form) : QObject(form), FForm(form) {
    setObjectName("FormPlacement");
    // Remembered because ApplyLimits may take the hint away and must know later whether the form
    // had it.
    FHadMaximize = form && form->windowFlags().testFlag(Qt::WindowMaximizeButtonHint);
    FHook = new TKvtWindowHook(this);
    FHook->BeforeMessage = [this](QObject*, QEvent* e, bool& handled) { OnFormEvent(e, false, handled); };
    FHook->AfterMessage = [this](QObject*, QEvent* e, bool& handled) { OnFormEvent(e, true, handled); };
    FHook->SetWinControl(form);
    // A dialog closed by its result is hidden without a close event.
    if (auto* dialog = qobject_cast<QDialog*>(form))
        connect(dialog, &QDialog::finished, this, [this] {
            // FSaved skips the write if this showing has already been stored; ApplyStoredPlacement
            // clears it at the next Show.
            if (!Active || FSaved) return;
            try {
                StorePlacement();
            } catch (const std::exception& e) {
                Report("form placement", &e);
            }
        });
}

TKvtPlacement::~TKvtPlacement() {
    // The form going away stores what was not stored yet; "Visible" then
    // tells that it was not closed first.
    if (FForm && Active && !FSaved) {
        // SaveFormState reads this flag and writes "Visible" as 1 instead of 0.
        FSavingOnDestroy = true;
        try {
            StorePlacement();
        } catch (const std::exception& e) {
            // A destructor is noexcept by default, so an exception leaving it would end the
            // program; failures are only reported.
            Report("storing the placement", &e);
        } catch (...) {
            Report("storing the placement", nullptr);
        }
    }
    // The hook's callbacks capture `this`, so it is removed before the members they use are gone.
    delete FHook;
    FHook = nullptr;
}

std::string TKvtPlacement::Section() const { return IniSection.empty() ? PlacementSectionFor(FForm) : IniSection; }

std::unique_ptr<TPlacementStore> TKvtPlacement::OpenStore() {
    if (UseRegistry) {
        // IniFileName has two uses: with UseRegistry it is the registry key, otherwise the ini
        // file. Empty picks a default derived from the program name in both cases.
        return std::make_unique<TRegistryPlacementStore>(IniFileName.empty() ? PlacementRegistryKey() : IniFileName,
                                                         RegistryFileForTesting);
    }
    // A bare name lands in the user's settings folder, never in the
    // program's (read-only) one.
    std::string name = IniFileName.empty() ? PlacementIniFileName() : IniFileName;
    if (!std::filesystem::path(name).is_absolute()) name = platform::ConfigDir() + "/" + name;
    return std::make_unique<TIniPlacementStore>(name);
}

std::string TKvtPlacement::ReadStoreText(const std::string& section, const std::string& name, const std::string& def) {
    // Uses the store that is open at the moment and opens none itself; outside a load or save pass
    // it returns `def`.
    return StoreReadText(FStore, section, name, def);
}

void TKvtPlacement::WriteStoreText(const std::string& section, const std::string& name, const std::string& value) {
    StoreWriteText(FStore, section, name, value);
}

int32_t TKvtPlacement::ReadStoreNumber(const std::string& name, int32_t def) {
    std::unique_ptr<TPlacementStore> own;
    // Within a load or save pass the open store is reused. Called on its own, the method opens one
    // for this single value and clears FStore before `own` is destroyed on return.
    if (!FStore) {
        own = OpenStore();
        FStore = own.get();
    }
    int v = 0;
    int32_t result = ReadInt(ReadStoreText(Section(), name, ""), v) ? v : def;
    if (own) FStore = nullptr;
    return result;
}

void TKvtPlacement::WriteStoreNumber(const std::string& name, int32_t value) {
    std::unique_ptr<TPlacementStore> own;
    if (!FStore) {
        own = OpenStore();
        FStore = own.get();
    }
    WriteStoreText(Section(), name, std::to_string(value));
    if (own) FStore = nullptr;
}

void TKvtPlacement::LoadFormState() {
    if (!FForm) return;
    // Position and state come first, then the user's handler, then the focus. In a pass started by
    // ApplyStoredPlacement the store is still open here, so the handler can read its own values.
    LoadWindowPlacement(*FForm, FStore, Section(), Options.Contains(TPlacementOption::fpPosition),
                        Options.Contains(TPlacementOption::fpState));
    FRestored = true;
    if (OnRestorePlacement) OnRestorePlacement(this);
    if (Options.Contains(TPlacementOption::fpActiveControl)) {
        std::string name = ReadStoreText(Section(), "ActiveControl", "");
        if (!name.empty()) {
            auto* control = FForm->findChild<QWidget*>(QString::fromStdString(name));
            // The control may have been disabled or changed since the save, so focus moves only to
            // one that can take it.
            if (control && control->isEnabled() && control->focusPolicy() != Qt::NoFocus) control->setFocus();
        }
    }
}

void TKvtPlacement::SaveFormState() {
    if (!FForm) return;
    if (Options.Contains(TPlacementOption::fpState) || Options.Contains(TPlacementOption::fpPosition)) {
        SaveWindowPlacement(*FForm, FStore, Section());
        WriteStoreText(Section(), "Visible", FSavingOnDestroy ? "1" : "0");
    }
    // A focused widget without an object name is not recorded, since loading finds it by name; the
    // earlier entry then stays.
    if (Options.Contains(TPlacementOption::fpActiveControl))
        if (QWidget* focused = FForm->focusWidget(); focused && !focused->objectName().isEmpty())
            WriteStoreText(Section(), "ActiveControl", focused->objectName().toStdString());
}

void TKvtPlacement::ApplyStoredPlacement() {
    // A new showing has not been stored yet, so a form shown again is also saved again.
    FSaved = false;
    std::unique_ptr<TPlacementStore> store = OpenStore();
    FStore = store.get();
    // An absent FormVersion reads as 0. With Version 2, a placement stored under 1 is skipped, so
    // raising Version discards old layouts.
    if (ReadStoreNumber("FormVersion", 0) >= Version) LoadFormState();
    // Set even when nothing was loaded, as otherwise an outdated placement could never be replaced
    // by a new one.
    FRestored = true;
    FStore = nullptr;
}

void TKvtPlacement::StorePlacement() {
    // Never write a placement that was not read first.
    if (!FRestored && Active) return;
    if (!FForm) return;
    std::unique_ptr<TPlacementStore> store = OpenStore();
    FStore = store.get();
    WriteStoreNumber("FormVersion", Version);
    SaveFormState();
    // The handler runs before the store is released, so its own values go to the same section.
    if (OnSavePlacement) OnSavePlacement(this);
    // Reached only if nothing above threw; after a failed save the destructor tries once more.
    FSaved = true;
    FStore = nullptr;
}

void TKvtPlacement::SetMinMaxInfo(const TWinMinMaxInfo& Value) {
    FMinMaxInfo = Value;
    ApplyLimits();
}

void TKvtPlacement::SetPreventResize(bool Value) {
    if (Value == FPreventResize) return;
    FPreventResize = Value;
    // Switching it off applies the limits kept in FMinMaxInfo again, which the fixed size had
    // replaced.
    ApplyLimits();
}

void TKvtPlacement::ApplyLimits() {
    if (!FForm) return;
    QWidget& form = *FForm;
    bool visible = form.isVisible();
    bool wantMaximize = FHadMaximize && !FPreventResize;
    // Changing a window flag hides the widget in Qt, so it is touched only when it differs, and a
    // visible form is shown again.
    if (form.windowFlags().testFlag(Qt::WindowMaximizeButtonHint) != wantMaximize) {
        form.setWindowFlag(Qt::WindowMaximizeButtonHint, wantMaximize);
        if (visible) form.show();
    }
    if (FPreventResize) {
        // This makes minimum and maximum equal, which LoadWindowPlacement takes as the sign to
        // keep the size.
        form.setFixedSize(form.size());
        return;
    }
    const TWinMinMaxInfo& m = FMinMaxInfo;
    form.setMinimumSize(m.MinTrackWidth, m.MinTrackHeight);
    // 0 stands for no limit: Qt would take a maximum of 0 literally, so its largest size is passed
    // instead.
    form.setMaximumSize(m.MaxTrackWidth > 0 ? m.MaxTrackWidth : QWIDGETSIZE_MAX,
                        m.MaxTrackHeight > 0 ? m.MaxTrackHeight : QWIDGETSIZE_MAX);
}

void TKvtPlacement::OnFormEvent(QEvent* event, bool after, bool&) {
    if (!Active) return;
    try {
        // Loading before the form handles Show lets it appear in place. Saving waits until Close
        // was handled, because only then is it known whether the form accepted it.
        if (!after && event->type() == QEvent::Show) {
            ApplyStoredPlacement();
        } else if (after && event->type() == QEvent::Close && event->isAccepted()) {
            StorePlacement();
        }
    } catch (const std::exception& e) {
        // Exceptions must not travel through Qt's event delivery, so a failing store costs the
        // placement but not the event.
        Report("form placement", &e);
    } catch (...) {
        Report("form placement", nullptr);
    }
}

}  // namespace vornix
