#include "kelvo/cli/SqlShell.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <exception>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <unistd.h>

#include "kelvo/cli/SqlCommands.h"
#include "kelvo/cli/SqlInput.h"
#include "kelvo/cli/SqlOptions.h"
#include "kelvo/cli/SqlOutput.h"
#include "kelvo/cli/SqlSession.h"
#include "kelvo/cli/SqlShow.h"
#include "kelvo/cli/SqlSignals.h"
#include "kelvo/cli/SqlSplitter.h"
#include "kelvo/core/KExceptions.h"
#include "kelvo/core/KMessages.h"
#include "kelvo/core/KVersion.h"
#include "kelvo/dbc/KDbcDriverManager.h"
#include "kelvo/dbc/KDbcInterbase6Registration.h"
#include "kelvo/dbc/KDbcLogging.h"
#include "kelvo/dbc/KDbcPostgreSqlRegistration.h"
#include "kelvo/platform/Exceptions.h"
#include "kelvo/platform/Format.h"

namespace kelvo {

namespace {

// How long a signal that ends the program waits for it to end in order
// (cancel, roll back, detach) before it ends it at once.
constexpr std::chrono::seconds OrderlyEndLimit{10};

// A file descriptor, closed when it goes.
class TFile {
public:
  explicit TFile(int fd) : fd_(fd) {}
  TFile(const TFile&) = delete;
  TFile& operator=(const TFile&) = delete;
  ~TFile() {
    if (fd_ >= 0) close(fd_);
  }

private:
  int fd_;
};

// Both drivers, PostgreSQL's first as the registry orders them, for as long
// as the program runs.
class TDrivers {
public:
  TDrivers() {
    RegisterPostgreSqlDriver();
    RegisterInterbase6Driver();
  }
  TDrivers(const TDrivers&) = delete;
  TDrivers& operator=(const TDrivers&) = delete;
  ~TDrivers() {
    DeregisterInterbase6Driver();
    DeregisterPostgreSqlDriver();
  }
};

// Hands the driver's log events to a function while it is registered.
class TLogWatch : public TInterfacedObject, public virtual IKLogListener {
public:
  explicit TLogWatch(std::function<void(const TKLoggingEvent&)> receive)
      : receive_(std::move(receive)) {}
  void ReceiveLogEvent(const TKLoggingEvent& event) override { receive_(event); }

private:
  std::function<void(const TKLoggingEvent&)> receive_;
};

// Registers a listener with the driver registry for as long as it lives.
class TListening {
public:
  explicit TListening(KPtr<IKLogListener> listener) : listener_(std::move(listener)) {
    DriverManager()->AddLogListener(listener_);
  }
  TListening(const TListening&) = delete;
  TListening& operator=(const TListening&) = delete;
  ~TListening() { DriverManager()->RemoveLogListener(listener_); }

private:
  KPtr<IKLogListener> listener_;
};

class TSqlShell {
public:
  TSqlShell(const TSqlOptions& options, TSqlSignals& signals, std::ostream& out, std::ostream& err)
      : options_(options), signals_(signals), out_(out), err_(err),
        dialect_(&DialectOfOptions(options)), bail_(!options.ContinueOnError) {
    output_.Format = options.Format;
    output_.NullText = options.NullText;
    output_.Header = options.Header;
    writer_ = MakeSqlWriter(output_, out_);
  }

  // The signal thread is done with this object before it goes.
  ~TSqlShell() {
    finished_ = true;
    signals_.Stop();
  }

  int Run() {
    signals_.Start([this](int signal) { OnSignal(signal); });
    interactive_ = !options_.Sql && options_.InputFile.empty() && isatty(STDIN_FILENO) == 1;

    std::optional<std::string> password;
    if (options_.PromptPassword) {
      try {
        password = ReadPassword("Password: ", signals_.WakeFd());
      } catch (const std::exception& error) {
        err_ << "kelvo-sql: " << error.what() << '\n';
        return 1;
      }
      if (!password) return 128 + ending_;
    }

    std::unique_ptr<TSqlSession> session;
    try {
      session = std::make_unique<TSqlSession>(options_, password);
    } catch (const EKSQLThrowable& error) {
      err_ << "kelvo-sql: " << dialect_->ErrorText(error, true) << '\n';
      return ending_ != 0 ? 128 + ending_ : 1;
    } catch (const std::exception& error) {
      err_ << "kelvo-sql: " << error.what() << '\n';
      return 1;
    }
    dialect_ = &session->Dialect();
    {
      const std::lock_guard<std::mutex> lock(sessionMutex_);
      session_ = session.get();
    }
    // What the server says while a statement runs, where its own tools show it.
    const TListening notices(MakeK<TLogWatch>([this](const TKLoggingEvent& event) {
      if (!dialect_->IsServerNotice(event)) return;
      std::string text = event.MessageText;
      while (!text.empty() && text.back() == '\n')
        text.pop_back();
      Report(text, running_, runningLocation_);
    }));

    int status = 0;
    if (options_.Sql) {
      status = RunStatement({*options_.Sql, 0}, {}) ? 0 : 1;
    } else {
      status = RunInput();
    }
    return Finish(*session, status);
  }

private:
  // On the signal thread.
  void OnSignal(int signal) {
    if (signal == SIGINT && ending_ == 0) {
      // Before there is a connection (while connecting, or asking for the
      // password) Ctrl+C ends the program.
      if (busy_ && CancelStatement()) return;
      // A first Ctrl+C at the prompt drops what was typed.
      if (!busy_ && interactive_ && ++idleInterrupts_ < 2) {
        signals_.Wake();
        return;
      }
    }
    if (ending_ == 0) ending_ = signal;
    CancelStatement();
    signals_.Wake();
    // A call that does not stop (a stalled network) must not keep the
    // program from ending.
    const auto deadline = std::chrono::steady_clock::now() + OrderlyEndLimit;
    while (!finished_ && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (!finished_) _exit(128 + ending_);
  }

  // False when there is no connection to cancel on.
  bool CancelStatement() {
    const std::lock_guard<std::mutex> lock(sessionMutex_);
    if (session_ == nullptr) return false;
    session_->Cancel();
    return true;
  }

  TSqlSession& Session() {
    const std::lock_guard<std::mutex> lock(sessionMutex_);
    return *session_;
  }

  int RunInput() {
    std::string name = "<stdin>";
    int fd = STDIN_FILENO;
    if (!options_.InputFile.empty()) {
      name = options_.InputFile;
      fd = open(name.c_str(), O_RDONLY | O_CLOEXEC);
      if (fd < 0) {
        err_ << "kelvo-sql: " << Format(MsgSqlCannotRead, name, std::strerror(errno)) << '\n';
        return 1;
      }
    }
    TFile file(fd == STDIN_FILENO ? -1 : fd);
    std::unique_ptr<TSqlLineSource> source;
    if (interactive_) {
      out_ << Format(MsgSqlConnected, Session().DatabaseName(), Session().UserName()) << std::endl;
      source = MakeTerminalLineSource(signals_.WakeFd(), DefaultHistoryFile());
    } else {
      source = MakeFileLineSource(fd, name, signals_.WakeFd());
    }
    TSqlSplitter splitter(dialect_->SplitterRules());
    const std::string location = interactive_ ? std::string() : name;
    bool ok = true;
    std::string line;
    while (!exit_ && ending_ == 0) {
      const std::string prompt = splitter.InStatement() ? "CON> " : "SQL> ";
      TSqlRead read = TSqlRead::End;
      // A Ctrl+C from now on is one at the prompt.
      busy_ = false;
      Session().ForgetCancel();
      try {
        read = source->ReadLine(line, prompt);
      } catch (const std::exception& error) {
        err_ << "kelvo-sql: " << error.what() << '\n';
        return 1;
      }
      busy_ = true;
      if (read == TSqlRead::Woken) {
        signals_.Drain();
        if (ending_ != 0) break;
        splitter.DropPending();
        out_ << MsgSqlInterruptHint << std::endl;
        continue;
      }
      idleInterrupts_ = 0;
      if (read == TSqlRead::End) {
        while (auto statement = splitter.Finish())
          if (!RunStatement(*statement, location)) ok = false;
        break;
      }
      splitter.AddLine(line);
      while (auto statement = splitter.Next()) {
        if (interactive_ && !Leaves(statement->Text))
          source->Remember(statement->Text + splitter.Terminator());
        if (!RunStatement(*statement, location)) ok = false;
        if (exit_ || ending_ != 0 || (!ok && bail_ && !interactive_)) break;
      }
      if (!ok && bail_ && !interactive_) {
        stopped_ = true;
        break;
      }
    }
    return ok || interactive_ ? 0 : 1;
  }

  // EXIT and QUIT, which are not worth recalling by mistake.
  bool Leaves(const std::string& statement) const {
    try {
      const TSqlCommandKind kind = ParseSqlCommand(statement, dialect_->CommandRules()).Kind;
      return kind == TSqlCommandKind::Exit || kind == TSqlCommandKind::Quit;
    } catch (const std::exception&) {
      return false;
    }
  }

  // Runs one statement and reports its failure; false when it failed.
  bool RunStatement(const TSqlStatementText& statement, const std::string& location) {
    TSqlSession& session = Session();
    running_ = statement;
    runningLocation_ = location;
    try {
      const TSqlCommand command = ParseSqlCommand(statement.Text, dialect_->CommandRules());
      RunCommand(command, statement.Text, session);
      return true;
    } catch (const EKSQLThrowable& error) {
      Report(dialect_->ErrorText(error, false), statement, location);
    } catch (const std::exception& error) {
      Report(error.what(), statement, location);
    }
    return false;
  }

  void RunCommand(const TSqlCommand& command, const std::string& sql, TSqlSession& session) {
    const auto turned = [&](bool now) { return command.Text.empty() ? !now : command.On; };
    switch (command.Kind) {
    case TSqlCommandKind::Server:
      if (session.Dialect().IsTransactionSetting(sql)) {
        session.SetTransaction(sql);
        return;
      }
      session.Execute(sql, *writer_, showCount_);
      return;
    case TSqlCommandKind::Exit:
    case TSqlCommandKind::Quit:
      exit_ = true;
      commitAtEnd_ = command.Kind == TSqlCommandKind::Exit;
      return;
    case TSqlCommandKind::Help:
      out_ << SqlCommandHelp << std::flush;
      return;
    case TSqlCommandKind::Begin:
      if (session.IsReadOnly()) session.Dialect().CheckReadOnly(sql);
      session.Begin(command.Text);
      return;
    case TSqlCommandKind::Commit:
      session.Commit();
      return;
    case TSqlCommandKind::Rollback:
      if (session.AutoCommit()) Notice(MsgSqlRollbackInAutoCommit);
      session.Rollback();
      return;
    case TSqlCommandKind::SetList:
      output_.Format =
          turned(output_.Format == TSqlFormat::List)
              ? TSqlFormat::List
              : (options_.Format == TSqlFormat::List ? TSqlFormat::Table : options_.Format);
      break;
    case TSqlCommandKind::SetHeading:
      output_.Header = turned(output_.Header);
      break;
    case TSqlCommandKind::SetNull:
      output_.NullText = command.On ? std::optional<std::string>(command.Text) : std::nullopt;
      break;
    case TSqlCommandKind::SetCount:
      showCount_ = turned(showCount_);
      return;
    case TSqlCommandKind::SetBail:
      bail_ = turned(bail_);
      return;
    case TSqlCommandKind::SetAutoCommit:
      session.SetAutoCommit(turned(session.AutoCommit()));
      return;
    case TSqlCommandKind::SetAutoDdl:
      Notice(MsgSqlAutoDdlHasNoEffect);
      return;
    case TSqlCommandKind::Show:
      RunShow(command, session.Connection(), out_);
      return;
    }
    // The output's options changed.
    writer_ = MakeSqlWriter(output_, out_);
  }

  void Notice(const std::string& text) {
    out_.flush();
    err_ << (interactive_ ? "" : "kelvo-sql: ") << text << std::endl;
  }

  void Report(const std::string& text, const TSqlStatementText& statement,
              const std::string& location) {
    out_.flush();
    if (!interactive_) {
      err_ << "kelvo-sql: ";
      if (!location.empty()) err_ << location << ':' << statement.Line << ": ";
    }
    err_ << text << std::endl;
  }

  // Ends the transaction and the connection as the run asks: a signal or a
  // script stopped by an error rolls back, EXIT and the end of input commit,
  // QUIT rolls back.
  int Finish(TSqlSession& session, int status) {
    const bool forced = ending_ != 0;
    const bool commit = !forced && !stopped_ && commitAtEnd_;
    if (!commit && !session.AutoCommit() && session.HasUncommittedWork() && forced)
      Notice(MsgSqlRollingBack);
    {
      const std::lock_guard<std::mutex> lock(sessionMutex_);
      session_ = nullptr;
    }
    try {
      session.End(commit);
    } catch (const EKSQLThrowable& error) {
      Report(dialect_->ErrorText(error, false), {}, {});
      if (status == 0) status = 1;
    } catch (const std::exception& error) {
      Report(error.what(), {}, {});
      if (status == 0) status = 1;
    }
    return forced ? 128 + ending_ : status;
  }

  const TSqlOptions& options_;
  TSqlSignals& signals_;
  std::ostream& out_;
  std::ostream& err_;
  const TSqlDialect* dialect_;
  TSqlOutputOptions output_;
  std::unique_ptr<TSqlWriter> writer_;
  bool showCount_ = true;
  bool bail_;
  bool exit_ = false;
  bool commitAtEnd_ = true;
  bool stopped_ = false;
  // The statement under way, for the server's notices.
  TSqlStatementText running_;
  std::string runningLocation_;

  // Shared with the signal thread.
  std::mutex sessionMutex_;
  TSqlSession* session_ = nullptr; // while it may be used
  std::atomic<bool> interactive_{false};
  std::atomic<bool> busy_{true}; // not waiting for input
  std::atomic<int> idleInterrupts_{0};
  std::atomic<int> ending_{0}; // the signal that ends the program
  std::atomic<bool> finished_{false};
};

} // namespace

int RunSqlTool(int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
  // Before anything starts a thread: the signals go to the signal thread.
  TSqlSignals signals;
  TSqlOptions options;
  try {
    options = ParseSqlOptions(argc, argv);
  } catch (const std::exception& error) {
    err << "kelvo-sql: " << error.what() << '\n' << SqlUsage;
    return 2;
  }
  if (options.Help) {
    out << SqlUsage;
    return 0;
  }
  if (options.Version) {
    out << "kelvo-sql " KELVO_VERSION "\n";
    return 0;
  }
  const TDrivers drivers;
  TSqlShell shell(options, signals, out, err);
  const int status = shell.Run();
  out.flush();
  return status;
}

} // namespace kelvo
