#pragma once

// The file-system failure lives in domain/core, where the networking readers reach it as well.
#include "domain/core/SystemFileError.hpp"
