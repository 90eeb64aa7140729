/*
 * Static tables that describe the module's classes to the registration and class-factory code.
 * Each g_Templates row joins a display name and CLSID to the CreateInstance function that makes
 * the object. Only the filter's row also points to setup data, which leads from kFilterSetup to
 * the pins and their media type.
 */
#include "server/factory_templates.h"

#include "filter/deinterlace_filter.h"
#include "interfaces/module_guids.h"
#include "pages/about_page.h"
#include "pages/deinterlace_property_page.h"
#include "pages/io_page.h"
#include "pages/roi_page.h"
#include "platform/dshow/dshow_codes.h"
#include "platform/dshow/media_type.h"

namespace {

const AMOVIESETUP_MEDIATYPE kPinTypes = {&MEDIATYPE_Video, &MEDIASUBTYPE_NULL};

// The pin count 2 in kFilterSetup has to match the rows here.
const AMOVIESETUP_PIN kPins[] = {
    {const_cast<LPWSTR>(u"Input"), FALSE, FALSE, FALSE, FALSE, &CLSID_NULL, u"Output", 1, &kPinTypes},
    {const_cast<LPWSTR>(u"Output"), FALSE, TRUE, FALSE, FALSE, &CLSID_NULL, u"Input", 1, &kPinTypes},
};

const AMOVIESETUP_FILTER kFilterSetup = {&CLSID_HVPDeinterlace, kDeinterlaceFilterNameW,
                                         MERIT_DO_NOT_USE, 2, kPins};

}  // namespace

// In registration order: the filter, the settings page, the About page, the ROI page, the IO page.
const CFactoryTemplate g_Templates[] = {
    {kDeinterlaceFilterNameW, &CLSID_HVPDeinterlace, CDeinterlaceFilter::CreateInstance, nullptr,
     &kFilterSetup},
    {u"HALO Video Deinterlace Property Page", &CLSID_DeinterlacePropertyPage,
     CDeinterlacePropertyPage::CreateInstance, nullptr, nullptr},
    {u"About HALO Deinterlace Page", &CLSID_DeinterlaceAboutPage, CDeinterlaceAboutPage::CreateInstance,
     nullptr, nullptr},
    {kROIPageNameW, &CLSID_DeinterlaceROIPage, CDeinterlaceROIPage::CreateInstance, nullptr, nullptr},
    {kIOPageNameW, &CLSID_DeinterlaceIOPage, CDeinterlaceIOPage::CreateInstance, nullptr, nullptr},
};
// The extern declaration in the header gives this const external linkage; without that include it
// would be private to this file.
const int g_cTemplates = sizeof(g_Templates) / sizeof(g_Templates[0]);
