// The web engine frees some objects of its own with a size other than the one it allocated; the address
// sanitizer of a debug build would stop the program there although the fault is not the program's.
extern "C" const char* __asan_default_options()
{
    return "new_delete_type_mismatch=0";
}
