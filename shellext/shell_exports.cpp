// The library's exports: the class factory of the one class it serves and
// the registration of that class in the archiver's registry stand-in.
#include <dlfcn.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/registry.h"
#include "shellext/context_menu.h"
#include "shellext/shell_registration.h"

using shellext::g_liveCount;

namespace {

bool SameGuid(const VxGuid* a, const VxGuid& b) { return a != nullptr && std::memcmp(a, &b, sizeof b) == 0; }

VxHResult FactoryQueryInterface(void* self, const VxGuid* iid, void** out);
// The factory is a static object that is never deleted, so its references go straight into the
// library-wide count. A client holding the factory thus keeps DllCanUnloadNow from answering
// VX_S_OK.
uint32_t FactoryAddRef(void*) { return static_cast<uint32_t>(++g_liveCount); }
uint32_t FactoryRelease(void*) { return static_cast<uint32_t>(--g_liveCount); }

VxHResult FactoryCreateInstance(void*, VxUnknown* outer, const VxGuid* iid, void** out) {
    if (out == nullptr) return VX_E_POINTER;
    *out = nullptr;
    if (outer != nullptr) return VX_CLASS_E_NOAGGREGATION;
    auto* object = new (std::nothrow) shellext::TVornixContextMenu();
    if (object == nullptr) return VX_E_OUTOFMEMORY;
    // The new object starts with one reference and a successful query makes it two, so the Release
    // below leaves the caller's. If the query fails, that same Release drops the count to 0 and
    // deletes the object, while *out stays null.
    VxHResult hr = object->QueryInterface(iid, out);
    object->Release();  // the interface handed out holds the only reference
    return hr;
}

VxHResult FactoryLockServer(void*, int32_t lock) {
    if (lock)
        ++g_liveCount;
    else
        --g_liveCount;
    return VX_S_OK;
}

const VxClassFactoryVtbl kFactoryVtbl = {FactoryQueryInterface, FactoryAddRef, FactoryRelease, FactoryCreateInstance,
                                         FactoryLockServer};
// Stateless apart from the library-wide count; one for every client.
VxClassFactory g_factory = {&kFactoryVtbl};

VxHResult FactoryQueryInterface(void* self, const VxGuid* iid, void** out) {
    if (out == nullptr) return VX_E_POINTER;
    *out = nullptr;
    if (!SameGuid(iid, VX_IID_IUnknown) && !SameGuid(iid, VX_IID_IClassFactory)) return VX_E_NOINTERFACE;
    *out = self;
    FactoryAddRef(self);
    return VX_S_OK;
}

// The absolute path of this library as the loader found it.
std::string LibraryPath() {
    Dl_info info{};
    // dladdr finds the loaded module that contains DllRegisterServer, which is this library.
    // realpath then makes the name absolute and resolves links; if that fails, the loader's name
    // is used as it is.
    if (dladdr(reinterpret_cast<void*>(&DllRegisterServer), &info) == 0 || info.dli_fname == nullptr) return {};
    char resolved[PATH_MAX];
    if (realpath(info.dli_fname, resolved) == nullptr) return info.dli_fname;
    return resolved;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) VxHResult DllGetClassObject(const VxGuid* clsid,
                                                                               const VxGuid* iid, void** out) {
    if (out == nullptr) return VX_E_POINTER;
    *out = nullptr;
    if (!SameGuid(clsid, VX_CLSID_VornixContextMenu)) return VX_CLASS_E_CLASSNOTAVAILABLE;
    // The query adds the reference the caller must later release, and it sets no pointer for an
    // unsupported interface.
    return FactoryQueryInterface(&g_factory, iid, out);
}

extern "C" __attribute__((visibility("default"))) VxHResult DllCanUnloadNow(void) {
    return g_liveCount.load() == 0 ? VX_S_OK : VX_S_FALSE;
}

extern "C" __attribute__((visibility("default"))) VxHResult DllRegisterServer(void) {
    const std::string library = LibraryPath();
    if (library.empty()) return VX_SELFREG_E_CLASS;
    platform::Registry reg;
    // Both steps share one Registry object, so the class key is closed before the server key is
    // opened. The && chain skips the remaining writes after the first failure, and CloseKey runs
    // either way.
    bool ok = reg.OpenKey(shellext::kClassKey, true) && reg.WriteString("", shellext::kClassName);
    reg.CloseKey();
    ok = ok && reg.OpenKey(shellext::kServerKey, true) && reg.WriteString("", library);
    reg.CloseKey();
    return ok ? VX_S_OK : VX_SELFREG_E_CLASS;
}

extern "C" __attribute__((visibility("default"))) VxHResult DllUnregisterServer(void) {
    platform::Registry reg;
    // An absent class key counts as success, so unregistering twice does no harm.
    if (!reg.KeyExists(shellext::kClassKey)) return VX_S_OK;
    return reg.DeleteKey(shellext::kClassKey) ? VX_S_OK : VX_SELFREG_E_CLASS;
}
