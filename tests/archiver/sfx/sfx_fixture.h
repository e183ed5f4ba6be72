#pragma once
// What the self-extractor suites share: the Portuguese default texts of a
// block, building a program from a zip, and a console that answers from a
// script and records what was said.
#include <deque>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "archiver/sfx/sfx_console.h"
#include "archiver/sfx/sfx_container.h"

namespace sfxtest {

// Writes a file, making its folders first.
inline void Put(const std::filesystem::path& path, const std::string& data) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(data.data(), std::streamsize(data.size()));
}

inline vornix::sfx::TSfxBlock DefaultBlock() {
    vornix::sfx::TSfxBlock b;
    auto& s = b.Settings;
    s.Strings = {"Andamento:", "Instalador de teste", "Pasta Destino:", "%s no %c", "Toda Rede"};
    s.Messages = {"Todos os arquivos foram copiados com sucesso.",
                  "Erro #%e durante o processo de decompactação.",
                  "Não foi possível criar a pasta %d.",
                  "Este programa vai instalar arquivos no seu computador.",
                  "",
                  "Selecione a pasta de destino.",
                  "Entre com a senha: ",
                  "Insira o último disco.",
                  "Por favor, insira o disco #%n.",
                  "Deseja abortar ?",
                  "A pasta %d não existe. Deseja criá-la ?",
                  "O arquivo %f já existe. Deseja sobrescrever este arquivo ?",
                  "Extraindo arquivo:"};
    s.Buttons = {"&Ok",    "&Cancelar", "&Abortar",   "&Descartar", "Desc.&Todos", "&Sim",      "&Não",
                 "&Todos", "&Nenhum",   "&Continuar", "&Sair",      "&Concordar",  "&Discordar"};
    s.DefaultUnzipToFolder = "%t";
    s.ExistingFileBehavior = 0;
    b.LanguageBase = 10000;
    return b;
}

// Answers questions from a queue of lines ("^C" stands for Ctrl+C); an
// empty queue ends the input.
class ScriptedConsole : public vornix::sfx::TSfxConsole {
public:
    explicit ScriptedConsole(bool interactive = true) : interactive_(interactive) {}
    std::deque<std::string> lines;
    std::string said, complained;
    std::vector<std::string> prompts;

    bool Interactive() const override { return interactive_; }
    // Ctrl+C is pressed as soon as a said line starts with this text.
    std::string interruptOn;
    void Say(const std::string& text) override {
        said += text + "\n";
        if (!interruptOn.empty() && text.rfind(interruptOn, 0) == 0) {
            interrupt_ = true;
            interruptOn.clear();
        }
    }
    void Complain(const std::string& text) override { complained += text + "\n"; }
    vornix::sfx::TReadResult ReadLine(const std::string& prompt, bool, std::string& line) override {
        prompts.push_back(prompt);
        if (!interactive_ || lines.empty()) return vornix::sfx::TReadResult::Ended;
        line = lines.front();
        lines.pop_front();
        if (line == "^C") {
            interrupt_ = true;
            return vornix::sfx::TReadResult::Interrupted;
        }
        return vornix::sfx::TReadResult::Ok;
    }
    bool TakeInterrupt() override {
        const bool was = interrupt_;
        interrupt_ = false;
        return was;
    }

private:
    bool interactive_;
    bool interrupt_ = false;
};

}  // namespace sfxtest
