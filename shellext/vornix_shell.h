/* The C interface of libVornixShell.so, the context-menu extension that file
 * managers load. It is shaped like an in-process COM server of one class
 * (a class factory, reference-counted objects behind tables of function
 * pointers) so that every adapter, whatever its language, talks to it the
 * same way; the types are our own and need nothing from any other platform.
 *
 * A file manager's adapter:
 *   1. DllGetClassObject(&VX_CLSID_VornixContextMenu, &VX_IID_IClassFactory, &f);
 *   2. f->lpVtbl->CreateInstance(f, NULL, &VX_IID_IVxShellExtInit, &init);
 *   3. init->lpVtbl->Initialize(init, NULL, paths, count, NULL);
 *   4. QueryInterface for VX_IID_IVxContextMenu, QueryContextMenu with a sink;
 *   5. GetCommandString for tooltips, InvokeCommand when an item is chosen;
 *   6. Release everything.
 */
#ifndef VORNIX_SHELL_H
#define VORNIX_SHELL_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef int32_t VxHResult;

/* The usual result values, with their usual numbers. */
#define VX_S_OK ((VxHResult)0)
#define VX_S_FALSE ((VxHResult)1)
#define VX_E_NOTIMPL ((VxHResult)0x80004001u)
#define VX_E_NOINTERFACE ((VxHResult)0x80004002u)
#define VX_E_POINTER ((VxHResult)0x80004003u)
#define VX_E_FAIL ((VxHResult)0x80004005u)
#define VX_E_OUTOFMEMORY ((VxHResult)0x8007000Eu)
#define VX_E_INVALIDARG ((VxHResult)0x80070057u)
#define VX_CLASS_E_NOAGGREGATION ((VxHResult)0x80040110u)
#define VX_CLASS_E_CLASSNOTAVAILABLE ((VxHResult)0x80040111u)
#define VX_SELFREG_E_CLASS ((VxHResult)0x80040201u)

/* GetCommandString: the only request type served, the help text. */
#define VX_GCS_HELPTEXT 1u

/* The edge of the menu-item picture, in pixels (RGBA, rows top down). */
#define VX_MENU_BITMAP_SIZE 14

typedef struct VxGuid {
    uint32_t Data1;
    uint16_t Data2;
    uint16_t Data3;
    uint8_t Data4[8];
} VxGuid;

/* {FE2EA301-BA22-11D3-9827-4854E82740EE}, "Vornix Context Menu" */
static const VxGuid VX_CLSID_VornixContextMenu = {
    0xFE2EA301u, 0xBA22u, 0x11D3u, {0x98, 0x27, 0x48, 0x54, 0xE8, 0x27, 0x40, 0xEE}};
/* The two generic interfaces keep their well-known ids. */
static const VxGuid VX_IID_IUnknown = {0x00000000u, 0x0000u, 0x0000u, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
static const VxGuid VX_IID_IClassFactory = {0x00000001u, 0x0000u, 0x0000u, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
/* Ours: the shapes below differ from any platform's shell interfaces. */
static const VxGuid VX_IID_IVxShellExtInit = {
    0xF5CB0D8Du, 0xA19Fu, 0x4F6Fu, {0xAA, 0xE5, 0x88, 0x9C, 0x97, 0x3C, 0x89, 0x37}};
static const VxGuid VX_IID_IVxContextMenu = {
    0xD7D5027Cu, 0x5D0Au, 0x459Cu, {0x8A, 0xD2, 0x0D, 0xFC, 0x8E, 0x7A, 0xDA, 0x38}};

/* Every object starts with a pointer to its table; the first three entries
 * of every table are these. */
typedef struct VxUnknown VxUnknown;
typedef struct VxUnknownVtbl {
    VxHResult (*QueryInterface)(void* self, const VxGuid* iid, void** out);
    uint32_t (*AddRef)(void* self);
    uint32_t (*Release)(void* self);
} VxUnknownVtbl;
struct VxUnknown {
    const VxUnknownVtbl* lpVtbl;
};

typedef struct VxClassFactory VxClassFactory;
typedef struct VxClassFactoryVtbl {
    VxHResult (*QueryInterface)(void* self, const VxGuid* iid, void** out);
    uint32_t (*AddRef)(void* self);
    uint32_t (*Release)(void* self);
    /* outer must be NULL (no aggregation). */
    VxHResult (*CreateInstance)(void* self, VxUnknown* outer, const VxGuid* iid, void** out);
    VxHResult (*LockServer)(void* self, int32_t lock);
} VxClassFactoryVtbl;
struct VxClassFactory {
    const VxClassFactoryVtbl* lpVtbl;
};

typedef struct VxShellExtInit VxShellExtInit;
typedef struct VxShellExtInitVtbl {
    VxHResult (*QueryInterface)(void* self, const VxGuid* iid, void** out);
    uint32_t (*AddRef)(void* self);
    uint32_t (*Release)(void* self);
    /* The selection: `count` whole UTF-8 paths in selection order. `folder`
     * and `key` are ignored. NULL paths or none at all: VX_E_FAIL. */
    VxHResult (*Initialize)(void* self, const char* folder, const char* const* paths, int32_t count,
                            const void* key);
} VxShellExtInitVtbl;
struct VxShellExtInit {
    const VxShellExtInitVtbl* lpVtbl;
};

/* Stands for the menu handle: the extension calls back to build its part. */
typedef struct VxMenuSink {
    void* context;
    /* The submenu at `position` of the file manager's menu, with its caption
     * ("&" marks the access key, "&&" is a literal "&") and its picture
     * (VX_MENU_BITMAP_SIZE square, RGBA). Nonzero when added. */
    int32_t (*AddSubmenu)(void* context, uint32_t position, const char* caption, const uint8_t* rgba,
                          int32_t width, int32_t height);
    /* One item of that submenu, appended in order. Nonzero when added. */
    int32_t (*AddItem)(void* context, uint32_t commandId, const char* caption, const uint8_t* rgba,
                       int32_t width, int32_t height);
} VxMenuSink;

/* Shows an error box owned by `owner`, with a caption and a text (lines
 * separated by "\n"). */
typedef void (*VxErrorBox)(void* context, uintptr_t owner, const char* caption, const char* text);

typedef struct VxInvokeInfo {
    uint32_t size;     /* sizeof(VxInvokeInfo) */
    uintptr_t owner;   /* passed back to errorBox */
    /* The command: an offset (a value below 0x10000) or a verb as text,
     * which is refused. */
    const char* verb;
    VxErrorBox errorBox; /* may be NULL: errors are then not shown */
    void* context;       /* for errorBox */
} VxInvokeInfo;

typedef struct VxContextMenu VxContextMenu;
typedef struct VxContextMenuVtbl {
    VxHResult (*QueryInterface)(void* self, const VxGuid* iid, void** out);
    uint32_t (*AddRef)(void* self);
    uint32_t (*Release)(void* self);
    /* Adds the submenu and its items, ids idCmdFirst + offset. Returns
     * 1 + the number of items. */
    VxHResult (*QueryContextMenu)(void* self, const VxMenuSink* menu, uint32_t indexMenu, uint32_t idCmdFirst,
                                  uint32_t idCmdLast, uint32_t flags);
    /* The help text of an item, cut to `size` bytes with its terminating zero
     * (never in the middle of a UTF-8 character). */
    VxHResult (*GetCommandString)(void* self, uintptr_t offset, uint32_t type, uint32_t* reserved, char* buffer,
                                  uint32_t size);
    VxHResult (*InvokeCommand)(void* self, const VxInvokeInfo* info);
} VxContextMenuVtbl;
struct VxContextMenu {
    const VxContextMenuVtbl* lpVtbl;
};

/* The exports. */
VxHResult DllGetClassObject(const VxGuid* clsid, const VxGuid* iid, void** out);
VxHResult DllCanUnloadNow(void);
VxHResult DllRegisterServer(void);
VxHResult DllUnregisterServer(void);

#ifdef __cplusplus
}
#endif

#endif
