// Writes a window's picture as a PNG file: the window is captured to a BMP, which the imaging component re-encodes.
#include "png_file.h"

#include <wincodec.h>

#include <string>

#include "testsupport/uiauto/window_tools.h"

namespace dlgtest {
namespace {

// One reference to a COM object, released at the end of the scope.
template <typename T>
class ComRef {
 public:
  ComRef() = default;
  ~ComRef() {
    if (p_ != nullptr) p_->Release();
  }
  ComRef(const ComRef&) = delete;
  ComRef& operator=(const ComRef&) = delete;
  // For functions that store a reference already counted for the caller. It does not release a
  // pointer held before, so use it only while the object is still empty.
  T** put() { return &p_; }
  T* operator->() const { return p_; }
  T* get() const { return p_; }

 private:
  T* p_ = nullptr;
};

// Balances CoInitializeEx only when it succeeded, which includes S_FALSE for a thread already
// initialised. When the thread already has another apartment model the call fails, and that
// apartment is left alone.
class ComApartment {
 public:
  ComApartment() : ok_(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) {}
  ~ComApartment() {
    if (ok_) CoUninitialize();
  }
  ComApartment(const ComApartment&) = delete;
  ComApartment& operator=(const ComApartment&) = delete;

 private:
  bool ok_;
};

bool Reencode(const std::wstring& bmp, const std::wstring& png, std::string& why) {
  // Declared before the references, so it is destroyed after them: every interface is released
  // before COM is closed.
  ComApartment apartment;
  ComRef<IWICImagingFactory> factory;
  HRESULT hr = CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                                reinterpret_cast<void**>(factory.put()));
  if (FAILED(hr)) return why = "no imaging factory", false;
  ComRef<IWICBitmapDecoder> decoder;
  ComRef<IWICBitmapFrameDecode> picture;
  hr = factory->CreateDecoderFromFilename(bmp.c_str(), nullptr, GENERIC_READ, WICDecodeMetadataCacheOnDemand,
                                          decoder.put());
  if (SUCCEEDED(hr)) hr = decoder->GetFrame(0, picture.put());
  if (FAILED(hr)) return why = "the captured bitmap could not be read", false;

  ComRef<IWICStream> stream;
  ComRef<IWICBitmapEncoder> encoder;
  ComRef<IWICBitmapFrameEncode> frame;
  // From here each step runs only if those before it succeeded, so the first failure reaches the
  // single check at the end.
  hr = factory->CreateStream(stream.put());
  if (SUCCEEDED(hr)) hr = stream->InitializeFromFilename(png.c_str(), GENERIC_WRITE);
  if (SUCCEEDED(hr)) hr = factory->CreateEncoder(GUID_ContainerFormatPng, nullptr, encoder.put());
  if (SUCCEEDED(hr)) hr = encoder->Initialize(stream.get(), WICBitmapEncoderNoCache);
  if (SUCCEEDED(hr)) hr = encoder->CreateNewFrame(frame.put(), nullptr);
  if (SUCCEEDED(hr)) hr = frame->Initialize(nullptr);
  UINT width = 0;
  UINT height = 0;
  if (SUCCEEDED(hr)) hr = picture->GetSize(&width, &height);
  if (SUCCEEDED(hr)) hr = frame->SetSize(width, height);
  // SetPixelFormat may replace this with the nearest format the encoder supports, hence a variable
  // rather than the constant.
  WICPixelFormatGUID format = GUID_WICPixelFormat24bppBGR;
  if (SUCCEEDED(hr)) hr = frame->SetPixelFormat(&format);
  if (SUCCEEDED(hr)) hr = frame->WriteSource(picture.get(), nullptr);
  // The frame has to be committed before the encoder, which then completes the file.
  if (SUCCEEDED(hr)) hr = frame->Commit();
  if (SUCCEEDED(hr)) hr = encoder->Commit();
  if (FAILED(hr)) return why = "the PNG encoder failed", false;
  return true;
}

}  // namespace

bool SaveWindowPng(HWND window, const std::wstring& path, std::string& why) {
  // The intermediate file lies beside the target: shot.png is captured to shot.png.bmp.
  const std::wstring bmp = path + L".bmp";
  if (!uiauto::saveScreenshot(window, bmp)) {
    why = "the window could not be captured: error " + std::to_string(GetLastError());
    return false;
  }
  const bool saved = Reencode(bmp, path, why);
  // Runs whether or not the encoding worked. Reencode has released its decoder by now, so the
  // bitmap is no longer held open.
  DeleteFileW(bmp.c_str());
  return saved;
}

}  // namespace dlgtest
