// A module without resources.
extern "C" int hvp_plain_module_answer() { return 42; }
