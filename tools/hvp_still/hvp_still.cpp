// hvp-still: deinterlaces a still picture (a frame grab of interlaced video) through the filter's
// DirectX transform face, as a host of DirectX transforms applies it: an input and an output
// surface made from the picture, Setup, Execute. Alpha is kept (the face works on premultiplied
// samples). The filter's stored settings are left as they were.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "interfaces/hvp_deinterlace.h"
#include "interfaces/module_guids.h"
#include "platform/com/activation.h"
#include "platform/com/com_ptr.h"
#include "platform/dxtrans/memory_surface.h"
#include "tools/common/module_candidates.h"
#include "tools/hvp_still/picture_io.h"

namespace {

constexpr int kExitUsage = 2, kExitInput = 3, kExitFilter = 4, kExitOutput = 5;

const char kUsage[] =
    "usage: hvp-still [--field top|bottom] [--resize] [--module PATH] IN OUT\n"
    "Deinterlaces the still picture IN (PNG, JPEG, TIFF, BMP, ...) into OUT (.png, .jpg, .tif,\n"
    ".bmp) through the filter's DirectX transform face. --field keeps the top or the bottom field\n"
    "of the picture and rebuilds the other (default: the filter's stored setting); --resize\n"
    "stretches the kept field instead of interpolating lines. The module comes from the registered\n"
    "class, else --module PATH, else the installed module, else the built module. Alpha is kept\n"
    "where OUT's format holds it.\n"
    "Also --help, --version. Exit codes: 0 done, 2 usage, 3 input picture, 4 filter, 5 output picture.\n";

// Returns the code it was given, so a caller can print and leave in one statement.
int Fail(int code, const std::string& message) {
  std::fprintf(stderr, "hvp-still: %s\n", message.c_str());
  return code;
}

// A given module path bypasses the registered class. Without one, the class is tried first and any
// failure falls through to a module file, whose result is then the one returned. On success the
// caller owns the reference in *filter.
HRESULT CreateFilter(const std::string& module, IUnknown** filter) {
  HRESULT hr = E_FAIL;
  if (module.empty()) {
    hr = CoCreateInstance(CLSID_HVPDeinterlace, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                          reinterpret_cast<void**>(filter));
    if (SUCCEEDED(hr)) return hr;
  }
  std::string path = module;
  if (path.empty()) {
    const std::vector<std::string> candidates = hvptools::FilterModuleCandidates();
    // Only the first candidate is tried here; a later one is not used if it fails to load.
    path = candidates.empty() ? hvptools::ProgramDir() + "/HVPDeitr2.so" : candidates.front();
  }
  ComPtr<IClassFactory> factory;
  hr = CoGetClassObjectFromModule(path.c_str(), CLSID_HVPDeinterlace, IID_IClassFactory,
                                  factory.PutVoid());
  if (FAILED(hr)) return hr;
  return factory->CreateInstance(nullptr, IID_IUnknown, reinterpret_cast<void**>(filter));
}

std::string Hex(HRESULT hr) {
  char text[16];
  std::snprintf(text, sizeof(text), "0x%08X", static_cast<unsigned>(hr));
  return text;
}

// Applies the face to the picture in place.
HRESULT Deinterlace(IDXTransform* face, Picture& picture) {
  // The picture goes into one surface, through the face, and back from the other surface into the
  // same buffer. The samples are overwritten only after Execute has succeeded and the output is
  // locked, so a failure before that leaves the picture as it was.
  const ULONG w = static_cast<ULONG>(picture.width), h = static_cast<ULONG>(picture.height);
  ComPtr<CMemorySurface> in;
  ComPtr<CMemorySurface> out;
  HRESULT hr = CMemorySurface::Create(w, h, &in);
  if (SUCCEEDED(hr)) hr = CMemorySurface::Create(w, h, &out);
  ComPtr<IDXARGBReadWritePtr> writer;
  if (SUCCEEDED(hr)) {
    hr = in->LockSurface(nullptr, DX_INFINITE, DXLOCKF_READWRITE, IID_IDXARGBReadWritePtr, writer.PutVoid(),
                         nullptr);
  }
  if (SUCCEEDED(hr)) {
    // The four bytes B, G, R, A of a pixel are viewed as one DXSAMPLE. Rows have no padding, so
    // row y starts at sample y * w: at width 720, row 2 starts at sample 1440, byte 5760.
    const auto* samples = reinterpret_cast<const DXSAMPLE*>(picture.bgra.data());
    for (ULONG y = 0; y < h; ++y) {
      writer->MoveToRow(y);
      writer->PackAndMove(samples + size_t{y} * w, w);  // premultiplied on the way in
    }
    writer = nullptr;  // the lock ends before the face reads the surface
    // The cast through IDXSurface settles which base's IUnknown pointer goes into the array.
    IUnknown* inputs[] = {static_cast<IDXSurface*>(in.get())};
    IUnknown* outputs[] = {static_cast<IDXSurface*>(out.get())};
    hr = face->Setup(inputs, 1, outputs, 1, 0);
  }
  // Null bounds and placement mean the whole output is rendered, and the null request ID asks for
  // no tracking.
  if (SUCCEEDED(hr)) hr = face->Execute(nullptr, nullptr, nullptr);
  ComPtr<IDXARGBReadPtr> reader;
  if (SUCCEEDED(hr)) hr = out->LockSurface(nullptr, DX_INFINITE, DXLOCKF_READ, IID_IDXARGBReadPtr, reader.PutVoid(), nullptr);
  if (SUCCEEDED(hr)) {
    auto* samples = reinterpret_cast<DXSAMPLE*>(picture.bgra.data());
    for (ULONG y = 0; y < h; ++y) {
      reader->MoveToRow(y);
      // Unpack gives straight samples, as Picture holds them. FALSE leaves the pointer where it
      // is, which is fine because MoveToRow places it for each row.
      reader->Unpack(samples + size_t{y} * w, w, FALSE);
    }
    reader = nullptr;
  }
  // Runs after failures too, so that the face lets go of the two surfaces before this function
  // drops its own references. Its result is ignored to keep the first failure in `hr`.
  face->Setup(nullptr, 0, nullptr, 0, 0);
  return hr;
}

}  // namespace

int main(int argc, char** argv) {
  std::string field, module, inPath, outPath;
  bool resize = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--help" || a == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (a == "--version") {
      std::puts("hvp-still " HVP_VERSION);
      return 0;
    } else if (a == "--field" && i + 1 < argc) {
      // The bound check in the condition keeps this read inside argv. A trailing --field with no
      // value ends up in the unknown-option branch instead.
      field = argv[++i];
      if (field != "top" && field != "bottom") return Fail(kExitUsage, "--field is top or bottom");
    } else if (a == "--resize") {
      resize = true;
    } else if (a == "--module" && i + 1 < argc) {
      module = argv[++i];
    } else if (!a.empty() && a[0] == '-' && a != "-") {
      // A lone "-" does not come here; it is taken as a file name.
      return Fail(kExitUsage, "unknown option " + a + "\n" + kUsage);
    } else if (inPath.empty()) {
      inPath = a;
    } else if (outPath.empty()) {
      outPath = a;
    } else {
      return Fail(kExitUsage, std::string("one input and one output\n") + kUsage);
    }
  }
  if (inPath.empty() || outPath.empty()) return Fail(kExitUsage, std::string("IN and OUT are needed\n") + kUsage);

  // The picture is read before COM starts, so a bad input is reported without creating the filter.
  Picture picture;
  try {
    picture = ReadPicture(inPath);
  } catch (const PictureError& e) {
    return Fail(kExitInput, e.what());
  }

  if (FAILED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))) return Fail(kExitFilter, "COM did not start");
  HRESULT hr = S_OK;
  {
    // These pointers live in an inner block so that they are released before the CoUninitialize
    // that follows it.
    ComPtr<IUnknown> filter;
    hr = CreateFilter(module, &filter);
    ComPtr<IHVPDeinterlace> settings;
    ComPtr<IDXTransform> face;
    if (SUCCEEDED(hr)) hr = filter->QueryInterface(IID_IHVPDeinterlace, settings.PutVoid());
    if (SUCCEEDED(hr)) hr = filter->QueryInterface(IID_IDXTransform, face.PutVoid());
    if (FAILED(hr)) {
      CoUninitialize();
      return Fail(kExitFilter, "cannot create the filter's DirectX transform face (" + Hex(hr) + ")");
    }
    // The filter stores its settings when destroyed: what is changed here is put back first.
    VARIANT_BOOL even = VARIANT_FALSE, stretched = VARIANT_FALSE;
    // Both values must be read before the first put below, or the restore would write back the
    // changed ones.
    settings->get_Even(&even);
    settings->get_Resize(&stretched);
    // Rows are top first: the top field is the even rows.
    if (!field.empty()) settings->put_Even(field == "top" ? VARIANT_TRUE : VARIANT_FALSE);
    // The option only switches stretching on; without it the stored value applies.
    if (resize) settings->put_Resize(VARIANT_TRUE);
    hr = Deinterlace(face.get(), picture);
    // The settings are put back whether or not the face succeeded; `hr` is looked at only
    // afterwards.
    settings->put_Even(even);
    settings->put_Resize(stretched);
  }
  CoUninitialize();
  if (FAILED(hr)) return Fail(kExitFilter, "the face failed (" + Hex(hr) + ")");
  // Reached only when the face succeeded, so a filter failure leaves an existing output file
  // untouched.
  try {
    WritePicture(outPath, picture);
  } catch (const PictureError& e) {
    return Fail(kExitOutput, e.what());
  }
  return 0;
}
