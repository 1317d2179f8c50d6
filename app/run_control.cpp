/*
 * Drives the run as one fixed sequence of calls without arguments or results, so steps share state
 * instead of passing it on. Main sets up, hides the cursor, matches lines, then finishes the
 * outputs and restores the cursor. MismatchCount is read last, for the exit code.
 */
#include "app/run_control.hpp"

#include "engine/line_matcher.hpp"
#include "engine/line_windows.hpp"
#include "listing/listing_destination.hpp"
#include "listing/paging.hpp"
#include "listing/side_by_side.hpp"
#include "listing/summary.hpp"
#include "options/input_selection.hpp"
#include "options/option_gathering.hpp"
#include "options/settings.hpp"
#include "platform/console.hpp"
#include "platform/memory.hpp"
#include "platform/process.hpp"
#include "report/json_record.hpp"
#include "report/report_file.hpp"
#include "report/sorted_report.hpp"

std::uint16_t SavedCursorShape = 0x0B0C;

void HideCursor() {
  std::uint16_t shape = ReadCursorShape();
  // A reading of 0 keeps the earlier value, so RestoreCursor still has a shape to set.
  if (shape != 0) SavedCursorShape = shape;
  // For example, 0x0B0C is set as 0x2B0C; the saved copy stays without the hiding bit.
  SetCursorShape(static_cast<std::uint16_t>(shape | 0x2000));
}

void RestoreCursor() {
  SetCursorShape(SavedCursorShape);
}

int ExitCodeFor(std::int64_t mismatch_count) {
  return mismatch_count <= 253 ? static_cast<int>(mismatch_count) : 253;
}

void Main() {
  StartProcess();
  StartConsole();
  AnswerHelpOrVersion();
  StartMemoryBudget();
  ReadSettings();

  // Start-up: options, inputs, listing channel, report.
  DirectScreenWrites = false;
  LoadColorScheme(false);
  GatherOptions();
  ApplyDisplayOptions();
  OpenInputs();
  StartJsonRecord();
  SetHighlighting();
  OpenListing();
  SetPaging();
  SetSearchFactor();
  SetComparisonOptions();
  StartReport();
  // Must come before HideCursor: placed after it, this would discard the shape just read.
  SavedCursorShape = 0x0B0C;

  // Preparation: windows, cursor, title, heading, main readers.
  SizeWindows();
  HideCursor();
  SelectColors(ColorRole::kFrame);
  ShowTitle();
  ShowHeading();
  RewindInputs();

  MatchLines();

  // Closing.
  ShowSummary();
  ShowFieldTally();
  FinishJsonRecord();
  CloseListing();
  FinishReport();
  CloseInputs();
  WriteSortedReport();
  RestoreCursor();
  EndProcess(ExitCodeFor(MismatchCount));
}
