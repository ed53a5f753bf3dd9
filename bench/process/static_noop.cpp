// The floor of a process start: a statically linked program that does
// nothing (no dynamic loader, no libraries to map).
int main() { return 0; }
