// Failures as GitHub Actions shows them: a workflow command for each failed
// case, which the runner turns into an annotation at the case's definition.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "harness/case_result.h"
#include "harness/report_output.h"
#include "harness/reporter.h"

namespace harness {

// "::error file=F,line=L,title=CASE::FIRST LINE OF THE MESSAGE" and a line
// feed, each part escaped as the runner reads it back (% CR LF, and in the
// properties also : and ,). Without a known site, file and line are left out.
std::string GithubAnnotation(const CaseResult& failure);

// `report` with an annotation written to `annotations` for the first failure
// of each case, as it ends.
std::unique_ptr<Reporter> WithGithubAnnotations(std::unique_ptr<Reporter> report,
                                                ReportOutput& annotations);

}  // namespace harness
