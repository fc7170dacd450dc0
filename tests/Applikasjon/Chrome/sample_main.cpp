// A program that does nothing: the file-version tests read its version note.
int main()
{
    return 0;
}
