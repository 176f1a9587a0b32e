// The floor of any program: a statically linked C++ program that starts and ends.
int main() { return 0; }
