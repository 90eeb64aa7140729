// A module that carries no resources.
extern "C" int hvp_automation_plain_module() { return 7; }
