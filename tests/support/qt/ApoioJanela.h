// What the window tests of the test tools share: a recorder in place of the
// message boxes, a temporary folder, the recording fake scale library's log.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

#include "tests/support/qt/GravadorDeCaixas.h"
#include <cstdlib>
#include <vector>

#include <QApplication>
#include <QGuiApplication>

#include "platform/qt/CorDoPeso.h"
#include "platform/qt/Mensagens.h"

// The recording fake scale library's hook (see tests/fakes), when the test
// is linked against it.
extern "C" __attribute__((weak)) void FakeGravexAoChamar(void (*gancho)(const char* linha));

namespace tests {

// The cursor the application shows over its windows: its shape, or -1 when
// no override is in place.
inline int cursorDaAplicacao() {
  const QCursor* cursor = QGuiApplication::overrideCursor();
  return cursor ? static_cast<int>(cursor->shape()) : -1;
}

// Each call of the fake scale library linked into the test, with the cursor
// shown while it ran ("_Gravex 16"), for as long as this object lives.
class CursorNasChamadas {
 public:
  CursorNasChamadas() {
    vistas().clear();
    FakeGravexAoChamar(&anota);
  }
  ~CursorNasChamadas() { FakeGravexAoChamar(nullptr); }
  CursorNasChamadas(const CursorNasChamadas&) = delete;
  CursorNasChamadas& operator=(const CursorNasChamadas&) = delete;
  QStringList chamadas() const { return vistas(); }

 private:
  static QStringList& vistas() {
    static QStringList v;
    return v;
  }
  static void anota(const char* linha) {
    vistas() << QString::fromUtf8(linha) + " " + QString::number(cursorDaAplicacao());
  }
};

using Gravador = ::GravadorDeCaixas;

// One information box as the tools show their messages.
inline bool umaInformacao(const Gravador& gravador, const QString& titulo, const QString& texto) {
  return gravador.caixas.size() == 1 && gravador.caixas[0].titulo == titulo &&
         gravador.caixas[0].texto == texto && gravador.caixas[0].icone == platform::Icone::Nenhum;
}

// One default failure report.
inline bool umRelatorioDeFalha(const Gravador& gravador, const QString& titulo, const QString& texto) {
  return gravador.caixas.size() == 1 && gravador.caixas[0].titulo == titulo &&
         gravador.caixas[0].texto == texto && gravador.caixas[0].icone == platform::Icone::Erro;
}

// A fresh temporary folder and fake library log for each test function.
class Ambiente {
 public:
  Ambiente() {
    qputenv("FAKE_GRAVEX_LOG", log().toLocal8Bit());
    qunsetenv("FAKE_GRAVEX_ABRE");
    qunsetenv("FAKE_GRAVEX_PESO");
    qunsetenv("FAKE_GRAVEX_LANCA");
  }
  QString caminho(const QString& nome) const { return pasta_.filePath(nome); }
  QString log() const { return caminho(QStringLiteral("chamadas.log")); }

  // The calls the fake library recorded, one per line.
  QStringList chamadas() const {
    QFile arquivo(log());
    if (!arquivo.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(arquivo.readAll()).split(u'\n', Qt::SkipEmptyParts);
  }

 private:
  QTemporaryDir pasta_;
};

inline QByteArray conteudo(const QString& arquivo) {
  QFile f(arquivo);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<no file>");
}

inline void escreve(const QString& arquivo, const QByteArray& dados) {
  QFile f(arquivo);
  QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  f.write(dados);
}

// Another program holding a write record lock on a file, for as long as this
// object lives. An open file description lock conflicts with the tool's own
// lock as another process's lock does.
class TravaDeOutroPrograma {
 public:
  explicit TravaDeOutroPrograma(const QString& arquivo)
      : fd_(::open(arquivo.toLocal8Bit().constData(), O_RDWR | O_CLOEXEC)) {
    struct flock trava {};
    trava.l_type = F_WRLCK;
    trava.l_whence = SEEK_SET;
    travada_ = fd_ >= 0 && ::fcntl(fd_, F_OFD_SETLK, &trava) == 0;
  }
  ~TravaDeOutroPrograma() {
    if (fd_ >= 0) ::close(fd_);
  }
  bool travada() const { return travada_; }

 private:
  int fd_;
  bool travada_ = false;
};

// Replaces what a field shows by typing, as the user would.
inline void digita(QLineEdit* campo, const QString& texto) {
  campo->selectAll();
  QTest::keyClick(campo, Qt::Key_Delete);
  QTest::keyClicks(campo, texto);
}

// Types into a list's edit part and confirms with Enter.
inline void digita(QComboBox* lista, const QString& texto) {
  digita(lista->lineEdit(), texto);
  QTest::keyClick(lista->lineEdit(), Qt::Key_Return);
}

// The weight display's type against what is behind it.
inline double contrasteDoMostrador(const QLineEdit* mostrador) {
  return platform::contraste(mostrador->palette().color(QPalette::Text),
                               mostrador->palette().color(QPalette::Base));
}

// A dark desktop theme: dark faces, light texts; `fundoDoTitulo` is the
// caption-text colour (the tools' display stands on it).
inline QPalette paletaEscura(const QColor& fundoDoTitulo) {
  QPalette p = QApplication::palette();
  for (auto papel : {QPalette::Window, QPalette::Button, QPalette::Base})
    p.setColor(papel, QColor(0x35, 0x35, 0x35));
  for (auto papel : {QPalette::WindowText, QPalette::ButtonText, QPalette::Text})
    p.setColor(papel, Qt::white);
  p.setColor(QPalette::HighlightedText, fundoDoTitulo);
  return p;
}

template <class T>
T* controle(QWidget* janela, const char* nome) {
  T* achado = janela->findChild<T*>(QString::fromLatin1(nome));
  if (!achado) qFatal("control %s not found", nome);
  return achado;
}

inline void clica(QWidget* janela, const char* botao) {
  QTest::mouseClick(controle<QPushButton>(janela, botao), Qt::LeftButton);
}

// The named controls in the order the Tab key visits them.
inline QStringList ordemDeTabulacao(QWidget* janela, const QStringList& nomes) {
  QStringList ordem;
  QWidget* primeiro = janela->findChild<QWidget*>(nomes.first());
  QWidget* atual = primeiro;
  do {
    if (nomes.contains(atual->objectName()) && !ordem.contains(atual->objectName()) &&
        atual->focusPolicy() & Qt::TabFocus)
      ordem << atual->objectName();
    atual = atual->nextInFocusChain();
  } while (atual != primeiro);
  return ordem;
}

}  // namespace tests
