// The program that holds the NodeBench tests' precompiled Qt headers; it is
// built, never run.
int main() { return 0; }
