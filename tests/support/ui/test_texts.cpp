/*
 * A fixed table of texts in two languages, searched by id, and the one shared source that serves
 * it. The language is passed to each lookup, so the table itself holds no state.
 */
#include "tests/support/ui/test_texts.h"

namespace uitest {

namespace {

struct Row {
    int32_t Id;
    const char* Portuguese;
    const char* English;
};

// Row order doesn't matter because lookup scans from the top, but a repeated id would be hidden by
// the earlier row.
const Row kRows[] = {
    {40, "Excluir os arquivos selecionados ?", "Exclude the selected files ?"},
    {121, "&Cancelar", "&Cancel"},
    {187, "&Ok", "&Ok"},
    {232, "&Sim", "&Yes"},
    {233, "&Não", "&No"},
    {284, "&Abortar", "A&bort"},
    {285, "&Repetir", "&Repeat"},
    {286, "&Ignorar", "&Ignore"},
    {287, "&Todos", "&All"},
    {288, "A&juda", "&Help"},
    {289, "Atenção !", "Warning !"},
    {290, "Erro !", "Error !"},
    {291, "Informação.", "Information."},
    {292, "Confirmação.", "Confirmation."},
    {559, "Novo Script", "New Script"},
    {773, "Agendando Scripts de Backup", "Scheduling Backup Scripts"},
    {842, "Por favor, digite um nome para o novo Script.", "Please, type a name to a new Script."},
    {843, "Por favor, selecione o Script que deseja agendar.", "Please, select a Script to schedule."},
    {860, "Não foi possível acessar o arquivo ", "It was not possible to access the file "},
    {861, "Por favor, verifique se você tem permissão de gravação nesta pasta.", "Please, verify if you have access to write in this folder."},
};

}  // namespace

// Text(284, kEnglishBase) gives "A&bort"; an unknown id or another language base gives an empty
// string.
std::string TestTexts::Text(int32_t id, int32_t languageBase) const {
    for (const Row& row : kRows)
        if (row.Id == id) {
            if (languageBase == vornix::kPortugueseBase) return row.Portuguese;
            if (languageBase == vornix::kEnglishBase) return row.English;
        }
    return {};
}

// Built on the first call and shared afterwards, so a change to Base shows wherever this object is
// used.
TestTexts& Texts() {
    static TestTexts texts;
    return texts;
}

}  // namespace uitest
