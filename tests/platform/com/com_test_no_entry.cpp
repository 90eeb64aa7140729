// A loadable module that is not a COM server: it lacks DllGetClassObject.
extern "C" int HvpTestNotAServer() { return 7; }
