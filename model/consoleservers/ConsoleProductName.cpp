/*
 * Fetches the product name from the labelpack anew on each call.
 */
#include "ConsoleProductName.h"

#include "Labelpack.h"

std::string ConsoleProductName()
{
    return LoadLabelString(LABEL_PRODUCT_NAME);
}
