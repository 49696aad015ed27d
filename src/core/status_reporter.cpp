#include "status_reporter.h"

void ShowStatus(TStatusReporter* reporter, const std::string& text)
{
    if (reporter) reporter->SetStatusText(text);
}

bool ReportLineError(TStatusReporter* reporter, const std::string& message, std::uint32_t number)
{
    ShowStatus(reporter, "Line " + std::to_string(number) + ": " + message);
    return false;
}

void ShowProgress(TStatusReporter* reporter, int position)
{
    if (reporter) reporter->SetProgress(position);
}
