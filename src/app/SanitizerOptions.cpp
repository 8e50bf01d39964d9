// The web engine frees some objects of its own with a size other than the one it allocated; the address
// sanitizer of a debug build would stop the program there although the fault is not the program's.
// Freed memory is overwritten, so that Qt's own code (built without the sanitizer) that reads an object
// deleted under it ends at once, as it would in a release build, instead of reading what was left there.
extern "C" const char* __asan_default_options()
{
    return "new_delete_type_mismatch=0:max_free_fill_size=256";
}
