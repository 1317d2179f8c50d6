#include "options/input_selection.hpp"

#include <cerrno>
#include <string>

#include "options/option_gathering.hpp"
#include "platform/console.hpp"
#include "platform/environment.hpp"
#include "platform/files.hpp"
#include "platform/process.hpp"
#include "platform/shared_state.hpp"

Text40 FileName1;
Text40 FileName2;
TextReader Input1;
TextReader Input2;

namespace {

// Tries to open `name` for reading and closes it again.
void TestOpen(const Text40& name) {
  TextReader probe;
  OpenOk = probe.Open(name.View());
}

[[noreturn]] void EndMissingFile(const Text40& name) {
  OutputChannel& console = Screen();
  if (name.Empty()) {
    console.Write("No file name provided; ");
  } else {
    console.Write("Cannot find the \"");
    console.Write(name.View());
    console.Write("\" file; ");
  }
  console.Write("leaving Kolvanti!");
  console.WriteLineEnd();
  EndProcess(254);
}

void AskForSecondName() {
  Screen().Write("Second file to compare:  ");
  ReadKeyboardLine(FileName2);
}

}  // namespace

Text40 DeriveSecondName(std::string_view first_name, std::string_view environment) {
  std::size_t base_length = first_name.find('.');
  if (base_length == std::string_view::npos) base_length = first_name.size();
  std::string_view extension = environment.substr(0, environment.find('/'));
  extension = extension.substr(0, extension.find('-'));
  if (extension.empty()) extension = "bak";
  std::string name(first_name.substr(0, base_length));
  name += '.';
  name += extension;
  return Text40(name);
}

void OpenInputs() {
  OutputChannel& console = Screen();

  FileName1 = ArgName1.View();
  if (FileName1.Empty()) {
    console.WriteLineEnd();
    console.Write("First file to compare:  ");
    ReadKeyboardLine(FileName1);
  }
  TestOpen(FileName1);
  if (!OpenOk || FileName1.Empty()) EndMissingFile(FileName1);

  FileName2 = ArgName2.View();
  if (FileName2.Empty()) {
    if (ArgName1.Empty()) {
      AskForSecondName();
    } else {
      FileName2 = DeriveSecondName(FileName1.View(), LookUpEnvironment("kolvanti").View());
      TestOpen(FileName2);
      if (!OpenOk) {
        console.Write("Cannot find the \"");
        console.Write(FileName2.View());
        console.Write("\" file.");
        console.WriteLineEnd();
        AskForSecondName();
      }
    }
  }
  TestOpen(FileName2);
  if (!OpenOk || FileName2.Empty()) EndMissingFile(FileName2);
  // No output of this run may overwrite what is being compared.
  ProtectFile(FileName1.View());
  ProtectFile(FileName2.View());
}

void RewindInputs() {
  if (!Input1.Open(FileName1.View())) FailRun("cannot open", FileName1.View(), errno);
  if (!Input2.Open(FileName2.View())) FailRun("cannot open", FileName2.View(), errno);
}
