// The owner of the test programs' precompiled GoogleTest and GoogleMock headers: a program itself,
// so the headers are compiled with a program's code generation options (-fPIE), as the tests are.
int main() { return 0; }
