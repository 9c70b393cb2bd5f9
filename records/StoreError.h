#pragma once
// How records/ fails: a function that opens or changes a file or the database
// of the store throws StoreError, whose text names what failed and says why in
// the system's or the database's words. CPatientStore catches it and tells the
// user; nothing above records/ sees it from there.

#include <stdexcept>

namespace helvor {

// A database or file-layer failure that ends the current store operation.
class StoreError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

} // namespace helvor
