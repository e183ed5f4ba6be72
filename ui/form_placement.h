#pragma once
// Keeping a form's size, position and state between runs: TKvtPlacement on
// a form restores them when it is shown and stores them when it closes or
// goes away, in the registry stand-in or an INI file; the placement routines
// read and write the stored values.
#include <QObject>
#include <QPointer>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "rtl/set.h"

class QWidget;

namespace platform {
class IniFile;
class Registry;
}  // namespace platform

namespace vornix {

class TKvtWindowHook;

// Where placements are kept: a registry key (each section a subkey) or an
// INI file (each section a section). Every value is text.
class TPlacementStore {
public:
    virtual ~TPlacementStore() = default;
    virtual std::optional<std::string> ReadText(const std::string& section, const std::string& name) = 0;
    virtual bool WriteText(const std::string& section, const std::string& name, const std::string& value) = 0;
};

// The user's registry stand-in; `key` like "Software\Vornix".
class TRegistryPlacementStore : public TPlacementStore {
public:
    explicit TRegistryPlacementStore(std::string key, std::string registryFile = {});
    ~TRegistryPlacementStore() override;
    std::optional<std::string> ReadText(const std::string& section, const std::string& name) override;
    bool WriteText(const std::string& section, const std::string& name, const std::string& value) override;

private:
    std::string FKey;
    std::unique_ptr<platform::Registry> FRegistry;
};

// An INI file. A text that begins and ends with the same quote is written
// inside an extra pair of double quotes, since reading strips one pair.
class TIniPlacementStore : public TPlacementStore {
public:
    explicit TIniPlacementStore(const std::string& fileName);
    ~TIniPlacementStore() override;
    std::optional<std::string> ReadText(const std::string& section, const std::string& name) override;
    bool WriteText(const std::string& section, const std::string& name, const std::string& value) override;

private:
    std::unique_ptr<platform::IniFile> FIni;
};

// The routines of the placement unit.
std::string StoreReadText(TPlacementStore* store, const std::string& section, const std::string& name,
                          const std::string& def);
void StoreWriteText(TPlacementStore* store, const std::string& section, const std::string& name,
                    const std::string& value);
int32_t StoreReadNumber(TPlacementStore* store, const std::string& section, const std::string& name, int32_t def);
void StoreWriteNumber(TPlacementStore* store, const std::string& section, const std::string& name, int32_t value);
// "(" width "x" height ")" of the primary screen.
std::string ResolutionSuffix();
// name + ResolutionSuffix(), or name alone when that is empty.
std::string ReadPerResolution(TPlacementStore* store, const std::string& section, const std::string& name);
// Both names.
void WritePerResolution(TPlacementStore* store, const std::string& section, const std::string& name,
                        const std::string& value);
// 1-based start of the n-th word (runs of characters outside `delims`); 0
// when there are fewer words.
int NthWordStart(int n, const std::string& text, const std::string& delims);
std::string NthWord(int n, const std::string& text, const std::string& delims);
// The program file's name with ".INI"; "Software\" + the program's name.
std::string PlacementIniFileName();
std::string PlacementRegistryKey();
// The default section for a component: a form's class name; a widget's name
// after its form's class name (or its parent's name); another object's owner
// form's class name, ".", its name.
std::string PlacementSectionFor(QObject* component);

// The screen density placements are compared by.
int ScreenPixelsPerInch();
// True where the platform lets a program place its windows (not Wayland).
bool CanPlaceWindows();

void SaveWindowPlacement(QWidget& form, TPlacementStore* store, const std::string& section);
void LoadWindowPlacement(QWidget& form, TPlacementStore* store, const std::string& section, bool loadPosition,
                         bool loadState);

enum class TPlacementOption { fpState = 0, fpPosition = 1, fpActiveControl = 2 };
using TPlacementOptions = rtl::TSet<TPlacementOption>;
enum class TPlacementRegRoot { prCurrentUser, prLocalMachine, prCurrentConfig, prClassesRoot, prUsers, prDynData };

struct TWinMinMaxInfo {
    int MaxPosLeft = 0, MaxPosTop = 0, MaxSizeHeight = 0, MaxSizeWidth = 0;
    int MaxTrackHeight = 0, MaxTrackWidth = 0, MinTrackHeight = 0, MinTrackWidth = 0;
    bool DefaultMinMaxInfo() const;
};

class TKvtPlacement : public QObject {
    Q_OBJECT

public:
    // Placed on `form` (its parent); hooks the form's show, close and
    // destruction at once.
    explicit TKvtPlacement(QWidget* form);
    ~TKvtPlacement() override;

    bool Active = true;
    std::string IniFileName;  // empty: the default name
    std::string IniSection;   // empty: PlacementSectionFor(form)
    TPlacementOptions Options{TPlacementOption::fpState, TPlacementOption::fpPosition};
    // Every root reads and writes the current user's store: nobody else's
    // settings are ours to touch.
    TPlacementRegRoot RegistryRoot = TPlacementRegRoot::prCurrentUser;
    bool UseRegistry = false;
    int32_t Version = 0;
    std::function<void(QObject* Sender)> OnSavePlacement;
    std::function<void(QObject* Sender)> OnRestorePlacement;
    // Tests point the registry stand-in at a file of their own.
    std::string RegistryFileForTesting;

    const TWinMinMaxInfo& MinMaxInfo() const { return FMinMaxInfo; }
    void SetMinMaxInfo(const TWinMinMaxInfo& Value);
    bool PreventResize() const { return FPreventResize; }
    void SetPreventResize(bool Value);

    void ApplyStoredPlacement();
    void StorePlacement();
    bool Restored() const { return FRestored; }
    bool Saved() const { return FSaved; }

protected:
    virtual void SaveFormState();
    virtual void LoadFormState();
    virtual std::string ReadStoreText(const std::string& section, const std::string& name, const std::string& def);
    virtual void WriteStoreText(const std::string& section, const std::string& name, const std::string& value);

    int32_t ReadStoreNumber(const std::string& name, int32_t def);
    void WriteStoreNumber(const std::string& name, int32_t value);

private:
    std::string Section() const;
    std::unique_ptr<TPlacementStore> OpenStore();
    void ApplyLimits();
    void OnFormEvent(QEvent* event, bool after, bool& handled);

    QPointer<QWidget> FForm;
    TKvtWindowHook* FHook = nullptr;
    TPlacementStore* FStore = nullptr;  // while a store or restore runs
    TWinMinMaxInfo FMinMaxInfo;
    bool FPreventResize = false;
    bool FHadMaximize = true;
    bool FRestored = false;
    bool FSaved = false;
    bool FSavingOnDestroy = false;
};

}  // namespace vornix
