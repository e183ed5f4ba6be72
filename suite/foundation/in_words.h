#pragma once
// Dates and amounts written out in Portuguese words, for receipts.
#include <string>

#include "rtl/currency.h"
#include "rtl/datetime.h"

namespace suite {

// "5 de Março de 2024"; a two-digit year (below 100) is taken as 2000 plus
// the year.
std::string DateInWords(rtl::TDateTime date);
// "Dom" .. "Sáb" or "Domingo" .. "Sábado".
std::string WeekdayName(bool shortName, rtl::TDateTime date);
int DaysInMonthOf(rtl::TDateTime date);

// 1 to 99 in words; "" for any other number.
std::string SmallNumberInWords(int number);
// 1 to 999 in words; "" for any other number.
std::string HundredsInWords(int number);
// An amount of reais up to 999 999,99 in words, ending with "."; negative
// amounts end " NEGATIVOS.". The amount is first rounded to cents (ties to
// even), so 1,999 reads "dois reais.". A larger amount is refused with a
// message box and reads as its cents alone.
std::string AmountInWords(rtl::Currency amount);

}  // namespace suite
