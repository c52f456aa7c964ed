// The least a program can do: the start-up floor that deze is measured against.
int main() {}
