// Boost.URL ships as headers plus sources. This file compiles its sources once for every program
// that links the domain library; use the <boost/url/...> headers anywhere, but never include
// <boost/url/src.hpp> a second time.
#include <boost/url/src.hpp>
