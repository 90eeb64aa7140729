/*
 * Runs a field kernel over one input surface into one output surface. Setup binds the pair and
 * Execute needs that binding: it locks both, then ProcessSurfaceRows copies the input rows into a
 * private buffer, interpolates there and packs them out. Alongside, a generation number tells the
 * host that the result may differ; it steps on explicit calls and when the bound input reports a
 * new generation.
 */
#include "filter/dx_transform_face.h"

#include <new>
#include <vector>

#include "engine/field_interpolation.h"

// The owner is stored without AddRef, so it must outlive the face.
CDXTransformFace::CDXTransformFace(IUnknown* owner, std::function<DXTransformInputs()> inputs)
    : m_owner(owner), m_inputs(std::move(inputs)) {}

CDXTransformFace::~CDXTransformFace() { ReleaseSurfaces(); }

void CDXTransformFace::ReleaseSurfaces() {
  m_input.Reset();
  m_output.Reset();
}

// Several input changes between two calls count as one step. Bound to a surface at generation 5,
// the face remembers 4; the next call stores 5 and moves m_generation from 1 to 2, and a repeat
// returns 2 again.
HRESULT CDXTransformFace::GetGenerationId(ULONG* pID) {
  if (!pID) return E_POINTER;
  if (m_input) {
    ULONG now = m_inputGeneration;
    if (SUCCEEDED(m_input->GetGenerationId(&now)) && now != m_inputGeneration) {
      m_inputGeneration = now;
      ++m_generation;
    }
  }
  *pID = m_generation;
  return S_OK;
}

HRESULT CDXTransformFace::IncrementGenerationId(BOOL bRefresh) {
  ++m_generation;
  // A refresh binds the same surfaces again, which resets the remembered input generation, so the
  // next GetGenerationId can step once more.
  if (!bRefresh) return S_OK;
  ComPtr<IUnknown> input;
  ComPtr<IUnknown> output;
  if (m_input) m_input->QueryInterface(IID_IUnknown, input.PutVoid());
  if (m_output) m_output->QueryInterface(IID_IUnknown, output.PutVoid());
  if (!input && !output) return S_OK;
  // Setup releases the held surfaces first: these references keep them alive through it.
  IUnknown* const inputs[] = {input.get()};
  IUnknown* const outputs[] = {output.get()};
  return Setup(inputs, input ? 1 : 0, outputs, output ? 1 : 0, 0);
}

HRESULT CDXTransformFace::GetObjectSize(ULONG* pcbSize) {
  if (pcbSize) *pcbSize = 0;
  return S_OK;
}

HRESULT CDXTransformFace::Setup(IUnknown* const* punkInputs, ULONG ulNumInputs,
                                IUnknown* const* punkOutputs, ULONG ulNumOutputs, DWORD) {
  // Dropped before the arguments are checked: after a refused Setup the face holds nothing and
  // Execute returns E_FAIL. Passing no inputs and no outputs is the way to unbind.
  ReleaseSurfaces();
  if (ulNumInputs == 0) return ulNumOutputs != 0 ? E_INVALIDARG : S_OK;
  if (ulNumInputs != 1 || ulNumOutputs != 1 || !punkInputs || !punkOutputs || !punkInputs[0] ||
      !punkOutputs[0]) {
    return E_INVALIDARG;
  }
  HRESULT hr = punkInputs[0]->QueryInterface(IID_IDXSurface, m_input.PutVoid());
  if (FAILED(hr)) {
    (void)m_input.Detach();  // a failed query hands out no reference, whatever it left there
    return hr;
  }
  // One less than the surface's generation, so the next GetGenerationId sees a change.
  ULONG generation = 0;
  m_input->GetGenerationId(&generation);
  // Unsigned wrap does no harm: generation 0 gives 0xFFFFFFFF, which still differs from 0.
  m_inputGeneration = generation - 1;
  hr = punkOutputs[0]->QueryInterface(IID_IDXSurface, m_output.PutVoid());
  if (FAILED(hr)) {
    (void)m_output.Detach();  // as above
    // The input goes too, so the face holds both surfaces or neither.
    ReleaseSurfaces();
    return hr;
  }
  return S_OK;
}

HRESULT CDXTransformFace::Execute(const GUID*, const DXBNDS*, const DXVEC*) {
  if (!m_input || !m_output) return E_FAIL;
  DXBNDS bounds{};
  HRESULT hr = m_input->GetBounds(&bounds);
  if (FAILED(hr)) return hr;
  if (bounds.eType != DXBT_DISCRETE) return E_FAIL;
  // Widened before subtracting: Max 0x7FFFFFFF with Min -1 gives 0x80000000, which the check below
  // refuses, where 32-bit arithmetic would overflow.
  const int64_t width = int64_t{bounds.u.D[DXB_X].Max} - bounds.u.D[DXB_X].Min;
  const int64_t height = int64_t{bounds.u.D[DXB_Y].Max} - bounds.u.D[DXB_Y].Min;
  // Inverted bounds have no samples; more than 32-bit sizes cannot be a surface's.
  if (width < 0 || height < 0 || width > 0x7FFFFFFF || height > 0x7FFFFFFF) return E_FAIL;
  ComPtr<IDXARGBReadPtr> in;
  hr = m_input->LockSurface(nullptr, DX_INFINITE, DXLOCKF_READ, IID_IDXARGBReadPtr, in.PutVoid(), nullptr);
  if (FAILED(hr)) return hr;
  ComPtr<IDXARGBReadWritePtr> out;
  hr = m_output->LockSurface(nullptr, DX_INFINITE, DXLOCKF_READWRITE, IID_IDXARGBReadWritePtr, out.PutVoid(),
                             nullptr);
  if (FAILED(hr)) return hr;
  hr = ProcessSurfaceRows(in.get(), out.get(), static_cast<ULONG>(width), static_cast<ULONG>(height));
  // Left to the destructors, `out` would go first, being declared last.
  in.Reset();  // the read lock is released before the write lock, as before
  return hr;
}

HRESULT CDXTransformFace::ProcessSurfaceRows(IDXARGBReadPtr* in, IDXARGBReadWritePtr* out,
                                             ULONG width, ULONG height) {
  if (!in || !out) return E_POINTER;
  // A row holds at most 0x1FFFFFFF samples: times 4 that is 0x7FFFFFFC, while one more gives
  // 0x80000000.
  const uint64_t rowBytes = uint64_t{width} * 4;
  // The kernels' geometry is 32-bit: a row step and a height that do not fit are refused.
  if (rowBytes > 0x7FFFFFFF || height > 0x7FFFFFFF) return E_OUTOFMEMORY;
  const KernelFormat format{32, static_cast<DWORD>(rowBytes)};
  const WorkRect rect{0, 0, static_cast<LONG>(width), static_cast<LONG>(height)};
  const DXTransformInputs inputs = m_inputs();
  const int parity = inputs.Even ? 0 : 1;
  // An 8-bit connection without a grey palette turns this off: the resize kernel is then not used
  // and InterpolateField gets 0 as its last argument. A bit count of 0, before any connection,
  // leaves it on.
  const bool lineKernelInterpolates = inputs.BitCount != 8 || inputs.GreyPalette == 1;
  const bool resize = inputs.Resize && lineKernelInterpolates;
  std::vector<BYTE> buffer, scratch;
  try {
    buffer.resize(static_cast<size_t>(rowBytes) * height);
    if (resize) scratch.resize(ResizeScratchBytes(format, rect, parity));
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (const std::length_error&) {
    return E_OUTOFMEMORY;
  }
  auto* samples = reinterpret_cast<DXPMSAMPLE*>(buffer.data());
  for (ULONG y = 0; y < height; ++y) {
    in->MoveToRow(y);
    in->UnpackPremult(samples + static_cast<size_t>(y) * width, width, FALSE);
  }
  if (resize) {
    InterpolateFieldResize(format, rect, buffer.data(), buffer.data(), parity, 4, scratch);
  } else {
    InterpolateField(format, rect, buffer.data(), buffer.data(), parity,
                     lineKernelInterpolates ? 1 : 0);
  }
  for (ULONG y = 0; y < height; ++y) {
    out->MoveToRow(y);
    out->PackPremultAndMove(samples + static_cast<size_t>(y) * width, width);
  }
  return S_OK;
}

HRESULT CDXTransformFace::SetMiscFlags(DWORD dwMiscFlags) {
  if (dwMiscFlags != 0) return E_INVALIDARG;
  ++m_generation;
  return S_OK;
}

HRESULT CDXTransformFace::GetMiscFlags(DWORD* pdwMiscFlags) {
  if (!pdwMiscFlags) return E_POINTER;
  *pdwMiscFlags = 0;
  return S_OK;
}

// *pcIDs is the room in pIDs on entry and the number of ids, 1, on return, so it is read before it
// is overwritten. With pIDs given but no room, the call fails yet still reports 1.
HRESULT CDXTransformFace::GetInOutInfo(BOOL bIsOutput, ULONG ulIndex, DWORD* pdwFlags, GUID* pIDs,
                                       ULONG* pcIDs, IUnknown** ppUnkCurrentObject) {
  HRESULT hr = S_OK;
  if (pdwFlags) *pdwFlags = ulIndex >= 1 ? DXINOUTF_OPTIONAL : 0;
  if (pIDs) {
    if (pcIDs && *pcIDs > 0) {
      pIDs[0] = IID_IDXSurface;
    } else {
      hr = HRESULT_FROM_WIN32(ERROR_MORE_DATA);
    }
  }
  if (pcIDs) *pcIDs = 1;
  if (ppUnkCurrentObject) {
    *ppUnkCurrentObject = nullptr;
    IDXSurface* held = bIsOutput ? m_output.get() : m_input.get();
    // The reference handed out here is the caller's to release.
    if (hr == S_OK && ulIndex == 0 && held) {
      held->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(ppUnkCurrentObject));
    }
  }
  return hr;
}
