// The module's class table: the classes it serves, in registration order.
#pragma once
#include "platform/dshow/class_factory_template.h"

extern const CFactoryTemplate g_Templates[];
extern const int g_cTemplates;
