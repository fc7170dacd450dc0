// A file that carries a version note and nothing else of interest.
int main()
{
    return 0;
}
