#include "DigestStore.h"

#include "dbcs.h"

bool RegistryNameLess::operator()(const std::string& a, const std::string& b) const
{
    return DbcsStrICmp(a.c_str(), b.c_str()) < 0;
}
