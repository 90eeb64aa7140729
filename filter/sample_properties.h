// Copies the properties of an input sample onto the output sample made from it.
#pragma once
#include "platform/dshow/interfaces.h"

// Times (only when GetTime gives S_OK), media times (S_OK), sync point, media type, preroll and
// discontinuity, in that order. A flag query answering neither S_OK nor S_FALSE ends the copy with
// E_UNEXPECTED; what came before it has been copied.
HRESULT CopySampleProperties(IMediaSample* input, IMediaSample* output);

