"""The context menu of libVornixShell.so for file managers extended in Python.

Loads the library with ctypes and drives it through its C interface
(shellext/vornix_shell.h): one menu object per selection, whose items come
from the sink callbacks, whose help texts become tooltips and whose commands
run when an item is activated. Nothing here depends on a file manager; their
adapters turn Menu.items into their own menu items.
"""

import ctypes
import os

_HRESULT = ctypes.c_int32
S_OK = 0
GCS_HELPTEXT = 1


class Guid(ctypes.Structure):
    _fields_ = [("Data1", ctypes.c_uint32), ("Data2", ctypes.c_uint16), ("Data3", ctypes.c_uint16),
                ("Data4", ctypes.c_uint8 * 8)]


def _guid(d1, d2, d3, d4):
    return Guid(d1, d2, d3, (ctypes.c_uint8 * 8)(*d4))


CLSID_VORNIX_CONTEXT_MENU = _guid(0xFE2EA301, 0xBA22, 0x11D3, [0x98, 0x27, 0x48, 0x54, 0xE8, 0x27, 0x40, 0xEE])
IID_ICLASSFACTORY = _guid(0x00000001, 0, 0, [0xC0, 0, 0, 0, 0, 0, 0, 0x46])
IID_IVXSHELLEXTINIT = _guid(0xF5CB0D8D, 0xA19F, 0x4F6F, [0xAA, 0xE5, 0x88, 0x9C, 0x97, 0x3C, 0x89, 0x37])
IID_IVXCONTEXTMENU = _guid(0xD7D5027C, 0x5D0A, 0x459C, [0x8A, 0xD2, 0x0D, 0xFC, 0x8E, 0x7A, 0xDA, 0x38])

_QI = ctypes.CFUNCTYPE(_HRESULT, ctypes.c_void_p, ctypes.POINTER(Guid), ctypes.POINTER(ctypes.c_void_p))
_REF = ctypes.CFUNCTYPE(ctypes.c_uint32, ctypes.c_void_p)


class _FactoryVtbl(ctypes.Structure):
    _fields_ = [("QueryInterface", _QI), ("AddRef", _REF), ("Release", _REF),
                ("CreateInstance", ctypes.CFUNCTYPE(_HRESULT, ctypes.c_void_p, ctypes.c_void_p,
                                                    ctypes.POINTER(Guid), ctypes.POINTER(ctypes.c_void_p))),
                ("LockServer", ctypes.CFUNCTYPE(_HRESULT, ctypes.c_void_p, ctypes.c_int32))]


class _InitVtbl(ctypes.Structure):
    _fields_ = [("QueryInterface", _QI), ("AddRef", _REF), ("Release", _REF),
                ("Initialize", ctypes.CFUNCTYPE(_HRESULT, ctypes.c_void_p, ctypes.c_char_p,
                                                ctypes.POINTER(ctypes.c_char_p), ctypes.c_int32, ctypes.c_void_p))]


_ADD_SUBMENU = ctypes.CFUNCTYPE(ctypes.c_int32, ctypes.c_void_p, ctypes.c_uint32, ctypes.c_char_p,
                                ctypes.POINTER(ctypes.c_uint8), ctypes.c_int32, ctypes.c_int32)
_ADD_ITEM = ctypes.CFUNCTYPE(ctypes.c_int32, ctypes.c_void_p, ctypes.c_uint32, ctypes.c_char_p,
                             ctypes.POINTER(ctypes.c_uint8), ctypes.c_int32, ctypes.c_int32)
_ERROR_BOX = ctypes.CFUNCTYPE(None, ctypes.c_void_p, ctypes.c_size_t, ctypes.c_char_p, ctypes.c_char_p)


class _MenuSink(ctypes.Structure):
    _fields_ = [("context", ctypes.c_void_p), ("AddSubmenu", _ADD_SUBMENU), ("AddItem", _ADD_ITEM)]


class _InvokeInfo(ctypes.Structure):
    _fields_ = [("size", ctypes.c_uint32), ("owner", ctypes.c_size_t), ("verb", ctypes.c_void_p),
                ("errorBox", _ERROR_BOX), ("context", ctypes.c_void_p)]


class _MenuVtbl(ctypes.Structure):
    _fields_ = [("QueryInterface", _QI), ("AddRef", _REF), ("Release", _REF),
                ("QueryContextMenu", ctypes.CFUNCTYPE(_HRESULT, ctypes.c_void_p, ctypes.POINTER(_MenuSink),
                                                      ctypes.c_uint32, ctypes.c_uint32, ctypes.c_uint32,
                                                      ctypes.c_uint32)),
                ("GetCommandString", ctypes.CFUNCTYPE(_HRESULT, ctypes.c_void_p, ctypes.c_size_t, ctypes.c_uint32,
                                                      ctypes.c_void_p, ctypes.c_char_p, ctypes.c_uint32)),
                ("InvokeCommand", ctypes.CFUNCTYPE(_HRESULT, ctypes.c_void_p, ctypes.POINTER(_InvokeInfo)))]


def _vtbl(pointer, table):
    # An interface pointer points at a pointer to its table.
    return ctypes.cast(ctypes.cast(pointer, ctypes.POINTER(ctypes.c_void_p))[0], ctypes.POINTER(table))[0]


def label_of(caption):
    """A caption without its access-key marks: "&" goes, "&&" gives "&"."""
    out = []
    i = 0
    while i < len(caption):
        if caption[i] == "&":
            if i + 1 < len(caption) and caption[i + 1] == "&":
                out.append("&")
                i += 2
                continue
            i += 1
            continue
        out.append(caption[i])
        i += 1
    return "".join(out)


class MenuItem:
    def __init__(self, offset, caption, tooltip):
        self.offset = offset
        self.caption = caption
        self.label = label_of(caption)
        self.tooltip = tooltip


def default_library_path():
    """The library the archiver registered, else one beside this module."""
    return os.environ.get("VORNIX_SHELL_LIBRARY") or os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                                                  "libVornixShell.so")


class Menu:
    """The menu of one selection; keep it while its items may be activated."""

    def __init__(self, library, paths):
        self._lib = library if isinstance(library, ctypes.CDLL) else ctypes.CDLL(library)
        self.submenu = ""
        self.items = []
        self._init = ctypes.c_void_p()
        self._menu = ctypes.c_void_p()
        factory = ctypes.c_void_p()
        get = self._lib.DllGetClassObject
        get.restype = _HRESULT
        get.argtypes = [ctypes.POINTER(Guid), ctypes.POINTER(Guid), ctypes.POINTER(ctypes.c_void_p)]
        if get(ctypes.byref(CLSID_VORNIX_CONTEXT_MENU), ctypes.byref(IID_ICLASSFACTORY), ctypes.byref(factory)) != S_OK:
            raise OSError("the context-menu class is not available")
        fv = _vtbl(factory, _FactoryVtbl)
        try:
            hr = fv.CreateInstance(factory, None, ctypes.byref(IID_IVXSHELLEXTINIT), ctypes.byref(self._init))
        finally:
            fv.Release(factory)
        if hr != S_OK:
            raise OSError("no context-menu object: %d" % hr)
        encoded = [os.fsencode(p) for p in paths]
        array = (ctypes.c_char_p * len(encoded))(*encoded)
        iv = _vtbl(self._init, _InitVtbl)
        if iv.Initialize(self._init, None, array, len(encoded), None) != S_OK:
            self.close()
            raise ValueError("no selection")
        iv.QueryInterface(self._init, ctypes.byref(IID_IVXCONTEXTMENU), ctypes.byref(self._menu))
        self._build()

    def _build(self):
        mv = _vtbl(self._menu, _MenuVtbl)
        captions = []

        def add_submenu(_ctx, _pos, caption, _rgba, _w, _h):
            self.submenu = caption.decode("utf-8", "surrogateescape")
            return 1

        def add_item(_ctx, command_id, caption, _rgba, _w, _h):
            captions.append((command_id, caption.decode("utf-8", "surrogateescape")))
            return 1

        sink = _MenuSink(None, _ADD_SUBMENU(add_submenu), _ADD_ITEM(add_item))
        mv.QueryContextMenu(self._menu, ctypes.byref(sink), 0, 0, 0, 0)
        buffer = ctypes.create_string_buffer(1024)
        for command_id, caption in captions:
            tooltip = ""
            if mv.GetCommandString(self._menu, command_id, GCS_HELPTEXT, None, buffer, len(buffer)) == S_OK:
                tooltip = buffer.value.decode("utf-8", "surrogateescape")
            self.items.append(MenuItem(command_id, caption, tooltip))

    def activate(self, offset, error_box=None):
        """Runs an item's command; error_box(caption, text) shows a failure."""
        def box(_ctx, _owner, caption, text):
            if error_box is not None:
                error_box(caption.decode("utf-8", "surrogateescape"), text.decode("utf-8", "surrogateescape"))

        callback = _ERROR_BOX(box)
        info = _InvokeInfo(ctypes.sizeof(_InvokeInfo), 0, offset, callback, None)
        return _vtbl(self._menu, _MenuVtbl).InvokeCommand(self._menu, ctypes.byref(info))

    def close(self):
        if self._menu:
            _vtbl(self._menu, _MenuVtbl).Release(self._menu)
            self._menu = ctypes.c_void_p()
        if self._init:
            _vtbl(self._init, _InitVtbl).Release(self._init)
            self._init = ctypes.c_void_p()

    def __del__(self):
        self.close()
