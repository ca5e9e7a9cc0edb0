// The cost floor of a process: starts and ends, nothing else.
int main() {
    return 0;
}
