#include "options/input_selection.hpp"

#include <cerrno>
#include <string>

#include "options/option_gathering.hpp"
#include "platform/console.hpp"
#include "platform/environment.hpp"
#include "platform/files.hpp"
#include "platform/process.hpp"
#include "platform/shared_state.hpp"

NameText FileName1;
NameText FileName2;
TextReader Input1;
TextReader Input2;
InputFile Source1;
InputFile Source2;

namespace {

// Opens `name` for reading into `source`, which keeps it for the run. The
// name "-" is standard input, read like a pipe: what the prompts have not
// taken of it is compared, and the prompts that follow find it at its end.
void TestOpen(const NameText& name, InputFile& source) {
  CloseInputFile(source);
  source = name.View() == "-" ? OpenStandardInput(TakeKeyboardInput()) : OpenInputFile(name.View());
  OpenOk = source.fd >= 0;
}

void WriteCannotFind(const NameText& name) {
  OutputChannel& console = Screen();
  console.Write("Cannot find the \"");
  console.WriteName(name.View());
  console.Write("\" file");
}

[[noreturn]] void EndMissingFile(const NameText& name) {
  OutputChannel& console = Screen();
  if (name.Empty()) {
    console.Write("No file name provided; ");
  } else {
    WriteCannotFind(name);
    console.Write("; ");
  }
  console.Write("leaving Kolvanti!");
  console.WriteLineEnd();
  EndProcess(254);
}

// The listing appended to an input (`>> a.txt`) would be read back as the
// comparison goes on, without end. Tested as soon as the input is proved,
// before a further prompt goes into it.
void RefuseStandardOutputOn(const NameText& name, const InputFile& source) {
  if (!SameRegularFile(1, source.fd)) return;
  // Nothing more of this run goes into the input.
  Screen().Abandon();
  FailRunWithMessage("standard output is the compared file \"" + name.Str() + "\"", EINVAL);
}

void AskForSecondName() {
  Screen().Write("Second file to compare:  ");
  ReadKeyboardLine(FileName2);
}

}  // namespace

NameText DeriveSecondName(std::string_view first_name, std::string_view environment) {
  // The base is the name up to the first "." of its last component, dots at
  // the start of that component not counted: ./data/report.txt gives
  // ./data/report, .profile stays .profile.
  std::size_t component = first_name.rfind('/');
  component = component == std::string_view::npos ? 0 : component + 1;
  std::size_t after_dots = first_name.find_first_not_of('.', component);
  std::size_t base_length = after_dots == std::string_view::npos ? first_name.size()
                                                                 : first_name.find('.', after_dots);
  if (base_length == std::string_view::npos) base_length = first_name.size();
  std::string_view extension = environment.substr(0, environment.find('/'));
  extension = extension.substr(0, extension.find('-'));
  if (extension.empty()) extension = "bak";
  std::string name(first_name.substr(0, base_length));
  name += '.';
  name += extension;
  return NameText(name);
}

void OpenInputs() {
  OutputChannel& console = Screen();

  FileName1 = ArgName1.View();
  if (FileName1.Empty()) {
    console.WriteLineEnd();
    console.Write("First file to compare:  ");
    ReadKeyboardLine(FileName1);
  }
  TestOpen(FileName1, Source1);
  if (!OpenOk || FileName1.Empty()) EndMissingFile(FileName1);
  RefuseStandardOutputOn(FileName1, Source1);

  FileName2 = ArgName2.View();
  if (FileName2.Empty()) {
    if (ArgName1.Empty()) {
      AskForSecondName();
    } else {
      FileName2 = DeriveSecondName(FileName1.View(), LookUpEnvironment("kolvanti").View());
      TestOpen(FileName2, Source2);
      if (!OpenOk) {
        WriteCannotFind(FileName2);
        console.Write(".");
        console.WriteLineEnd();
        AskForSecondName();
      }
    }
  }
  // A derived name that opened is kept; any other name is opened here.
  if (Source2.fd < 0) TestOpen(FileName2, Source2);
  if (!OpenOk || FileName2.Empty()) EndMissingFile(FileName2);
  RefuseStandardOutputOn(FileName2, Source2);
  // No output of this run may overwrite what is being compared.
  ProtectOpenFile(Source1.fd, kInputUse);
  ProtectOpenFile(Source2.fd, kInputUse);
}

void RewindInputs() {
  Input1.Open(SharedInputFile(Source1), FileName1.View());
  Input2.Open(SharedInputFile(Source2), FileName2.View());
  for (TextReader* input : {&Input1, &Input2}) {
    input->IndexBlocksReadAhead();
    input->ReadAheadOfNeed();
  }
}

void CloseInputs() {
  Input1.Close();
  Input2.Close();
  CloseInputFile(Source1);
  CloseInputFile(Source2);
}

bool OpenSources() {
  TestOpen(FileName1, Source1);
  if (OpenOk) TestOpen(FileName2, Source2);
  return OpenOk;
}
