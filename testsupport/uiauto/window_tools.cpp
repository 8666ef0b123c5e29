// Test windows and screenshots for tests that need a parent window or a picture of a dialog.
#include "testsupport/uiauto/window_tools.h"

#include <cstdint>
#include <vector>

namespace uiauto {
namespace {

const wchar_t kParentClass[] = L"KelTestParent";

ATOM registerParentClass() {
  WNDCLASSW wc = {};
  wc.lpfnWndProc = DefWindowProcW;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
  // A system colour index can stand in for a brush handle, but it has to be passed plus one so
  // that index 0 is not taken for a null brush.
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  wc.lpszClassName = kParentClass;
  return RegisterClassW(&wc);
}

struct WindowDc {
  HWND hwnd;
  HDC dc;
  // GetWindowDC puts its origin at the window's top-left corner, title bar and borders included,
  // so a copy from 0,0 matches the size GetWindowRect reports.
  explicit WindowDc(HWND w) : hwnd(w), dc(GetWindowDC(w)) {}
  ~WindowDc() {
    if (dc) ReleaseDC(hwnd, dc);
  }
  WindowDc(const WindowDc&) = delete;
  WindowDc& operator=(const WindowDc&) = delete;
};

struct MemoryDc {
  HDC dc;
  explicit MemoryDc(HDC like) : dc(CreateCompatibleDC(like)) {}
  ~MemoryDc() {
    if (dc) DeleteDC(dc);
  }
  MemoryDc(const MemoryDc&) = delete;
  MemoryDc& operator=(const MemoryDc&) = delete;
};

struct Bitmap {
  HBITMAP bitmap;
  // `like` must be the window's DC: a new memory DC holds a monochrome bitmap, and a bitmap made
  // compatible with it would lose the colours.
  Bitmap(HDC like, int width, int height) : bitmap(CreateCompatibleBitmap(like, width, height)) {}
  ~Bitmap() {
    if (bitmap) DeleteObject(bitmap);
  }
  Bitmap(const Bitmap&) = delete;
  Bitmap& operator=(const Bitmap&) = delete;
};

struct File {
  HANDLE handle;
  explicit File(const std::wstring& path)
      : handle(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr)) {}
  ~File() {
    if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
  }
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  // A short write counts as failure even when WriteFile itself succeeds.
  bool write(const void* data, std::size_t size) {
    DWORD written = 0;
    return WriteFile(handle, data, static_cast<DWORD>(size), &written, nullptr) && written == size;
  }
};

struct Selected {
  HDC dc;
  HGDIOBJ old;
  Selected(HDC d, HGDIOBJ obj) : dc(d), old(SelectObject(d, obj)) {}
  // Puts the previous object back, so the bitmap is free again for GetDIBits and DeleteObject.
  ~Selected() { SelectObject(dc, old); }
  Selected(const Selected&) = delete;
  Selected& operator=(const Selected&) = delete;
};

#pragma pack(push, 1)
// Without the packing, two padding bytes after `type` would make this 16 bytes and shift every
// later field in the file.
struct BmpFileHeader {
  uint16_t type;
  uint32_t size;
  uint16_t reserved1;
  uint16_t reserved2;
  uint32_t offBits;
};
#pragma pack(pop)
static_assert(sizeof(BmpFileHeader) == 14, "BMP file header is 14 bytes");
static_assert(sizeof(BITMAPINFOHEADER) == 40, "BMP info header is 40 bytes");

}  // namespace

ParentWindow::ParentWindow(bool visible, const std::wstring& title) {
  // The static makes registration run once per process, when the first ParentWindow is built.
  static const ATOM atom = registerParentClass();
  if (!atom && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) return;
  hwnd_ = CreateWindowExW(0, kParentClass, title.c_str(), WS_OVERLAPPEDWINDOW | (visible ? WS_VISIBLE : 0), 100, 100,
                          640, 480, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
}

ParentWindow::~ParentWindow() {
  // DestroyWindow works only on the thread that created the window, so the object must be
  // destroyed on the thread that built it.
  if (hwnd_) DestroyWindow(hwnd_);
}

namespace {

// Copies what the source window's DC shows into a BMP file; the window is repainted first when asked.
bool captureBmp(HWND hwnd, bool repaint, const std::wstring& path) {
  RECT rect;
  if (!GetWindowRect(hwnd, &rect)) return false;
  const int width = rect.right - rect.left;
  const int height = rect.bottom - rect.top;
  if (width <= 0 || height <= 0) return false;

  WindowDc source(hwnd);
  if (!source.dc) return false;
  MemoryDc memory(source.dc);
  Bitmap bitmap(source.dc, width, height);
  if (!memory.dc || !bitmap.bitmap) return false;
  {
    // The inner scope ends the selection before GetDIBits runs, which requires that the bitmap is
    // not selected into a DC.
    Selected selected(memory.dc, bitmap.bitmap);
    // Everything painted is up to date before the pixels are copied.
    if (repaint) {
      // RDW_UPDATENOW has the painting done before the call returns, so this waits for the thread
      // that owns the window.
      RedrawWindow(hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_FRAME | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    }
    if (!BitBlt(memory.dc, 0, 0, width, height, source.dc, 0, 0, SRCCOPY)) return false;
  }

  BITMAPINFOHEADER info = {};
  info.biSize = sizeof info;
  info.biWidth = width;
  info.biHeight = height;  // bottom-up rows, as BMP files keep them
  info.biPlanes = 1;
  info.biBitCount = 24;
  info.biCompression = BI_RGB;
  // BMP rows are padded to a multiple of four bytes: width 5 needs 15 bytes, and (15 + 3) & ~3
  // gives 16.
  const uint32_t stride = (static_cast<uint32_t>(width) * 3 + 3) & ~3u;
  std::vector<unsigned char> pixels(static_cast<std::size_t>(stride) * static_cast<std::size_t>(height));
  if (!GetDIBits(memory.dc, bitmap.bitmap, 0, static_cast<UINT>(height), pixels.data(),
                 reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS)) {
    return false;
  }

  BmpFileHeader file = {};
  file.type = 0x4D42;  // "BM"
  // The pixels start right after both headers, at 14 + 40 = 54; a 5 by 2 image has 32 pixel bytes
  // and a file size of 86.
  file.offBits = sizeof file + sizeof info;
  file.size = file.offBits + static_cast<uint32_t>(pixels.size());
  File out(path);
  if (out.handle == INVALID_HANDLE_VALUE) return false;
  // The order is the file layout, and the first failed write stops the rest, leaving an incomplete
  // file at `path`.
  return out.write(&file, sizeof file) && out.write(&info, sizeof info) && out.write(pixels.data(), pixels.size());
}

}  // namespace

bool saveScreenshot(HWND hwnd, const std::wstring& path) { return captureBmp(hwnd, true, path); }

bool saveDisplayBmp(const std::wstring& path) { return captureBmp(GetDesktopWindow(), false, path); }

}  // namespace uiauto
