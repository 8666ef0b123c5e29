// Writes a window's or the display's picture as a PNG file: it is captured to a BMP, which the imaging component
// re-encodes.
#include "testsupport/uiauto/png_file.h"

#include <wincodec.h>

#include <string>

#include "testsupport/uiauto/window_tools.h"

namespace uiauto {
namespace {

// One reference to a COM object, released at the end of the scope.
template <typename T>
class ComRef {
 public:
  ComRef() = default;
  ~ComRef() {
    if (p_ != nullptr) p_->Release();
  }
  // A copy would release the same reference twice.
  ComRef(const ComRef&) = delete;
  ComRef& operator=(const ComRef&) = delete;
  // For out-parameters: the pointer is overwritten without a Release, so call it only while the
  // reference is empty.
  T** put() { return &p_; }
  T* operator->() const { return p_; }
  T* get() const { return p_; }

 private:
  T* p_ = nullptr;
};

// Balances CoInitializeEx with CoUninitialize only when it succeeded, which includes S_FALSE for a
// thread already initialised. If the thread has another apartment model the call fails, and that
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
  // Declared first so that it is destroyed last: the references below must be released before COM
  // is uninitialised.
  ComApartment apartment;
  ComRef<IWICImagingFactory> factory;
  HRESULT hr = CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                                reinterpret_cast<void**>(factory.put()));
  if (FAILED(hr)) return why = "no imaging factory", false;
  ComRef<IWICBitmapDecoder> decoder;
  ComRef<IWICBitmapFrameDecode> picture;
  hr = factory->CreateDecoderFromFilename(bmp.c_str(), nullptr, GENERIC_READ, WICDecodeMetadataCacheOnDemand,
                                          decoder.put());
  // From here each step runs only if the ones before it succeeded, so hr keeps the first failure
  // until it is checked.
  if (SUCCEEDED(hr)) hr = decoder->GetFrame(0, picture.put());
  if (FAILED(hr)) return why = "the captured bitmap could not be read", false;

  ComRef<IWICStream> stream;
  ComRef<IWICBitmapEncoder> encoder;
  ComRef<IWICBitmapFrameEncode> frame;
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
  // SetPixelFormat takes this as in and out: the encoder may replace it with the nearest format it
  // supports.
  WICPixelFormatGUID format = GUID_WICPixelFormat24bppBGR;
  if (SUCCEEDED(hr)) hr = frame->SetPixelFormat(&format);
  if (SUCCEEDED(hr)) hr = frame->WriteSource(picture.get(), nullptr);
  // The frame has to be committed before the encoder, whose own commit completes the file.
  if (SUCCEEDED(hr)) hr = frame->Commit();
  if (SUCCEEDED(hr)) hr = encoder->Commit();
  if (FAILED(hr)) return why = "the PNG encoder failed", false;
  return true;
}

// The picture was captured (or not) into path + ".bmp", which goes once it is re-encoded.
bool SaveAsPng(bool captured, const std::wstring& path, std::string& why) {
  const std::wstring bmp = path + L".bmp";
  // Read before the re-encoding and the deletion, whose system calls could replace the capture's
  // error code.
  const DWORD error = GetLastError();
  const bool saved = captured && Reencode(bmp, path, why);
  if (!captured) why = "the picture could not be captured: error " + std::to_string(error);
  // Runs on failure too. Reencode has released its decoder by now, so the bitmap is no longer held
  // open.
  DeleteFileW(bmp.c_str());
  return saved;
}

}  // namespace

// The capture is an argument, so it is finished before SaveAsPng starts; the suffix must match the
// one SaveAsPng adds.
bool saveWindowPng(HWND window, const std::wstring& path, std::string& why) {
  return SaveAsPng(saveScreenshot(window, path + L".bmp"), path, why);
}

bool saveScreenPng(const std::wstring& path, std::string& why) {
  return SaveAsPng(saveDisplayBmp(path + L".bmp"), path, why);
}

}  // namespace uiauto
