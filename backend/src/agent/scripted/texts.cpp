#include "agent/scripted/texts.hpp"

#include <map>

namespace kestrova::agent::scripted {
namespace {

struct Text {
  const char* en;
  const char* es;
};

const std::map<std::string_view, Text>& table() {
  static const std::map<std::string_view, Text> texts{
      {"greeting",
       {"Hi! I'm your Kestrova agent. Let's turn this idea into a plan: first a PRD, then the "
        "architecture, the stories and the code.",
        "¡Hola! Soy tu agente de Kestrova. Vamos a convertir esta idea en un plan: primero un PRD, "
        "luego la arquitectura, las historias y el código."}},
      {"prd_question",
       {"Who will use this, and what problem does it solve for them?",
        "¿Quién lo va a usar y qué problema le resuelve?"}},
      {"prd_placeholder",
       {"Describe your users and their problem…", "Describe a tus usuarios y su problema…"}},
      {"answer_placeholder", {"Type your answer…", "Escribe tu respuesta…"}},
      {"no_project",
       {"I can chat here, but the pipeline needs a project: open or create one and I'll write "
        "the PRD, the architecture and the stories in its folder.",
        "Aquí podemos charlar, pero el pipeline necesita un proyecto: abre o crea uno y escribiré "
        "el PRD, la arquitectura y las historias en su carpeta."}},
      {"drafting", {"Thanks! I'm writing the {doc} now.", "¡Gracias! Estoy escribiendo el {doc}."}},
      {"ready",
       {"The {doc} is ready for your review.", "El {doc} está listo para que lo revises."}},
      {"approved_next", {"Approved. Next up: the {doc}.", "Aprobado. Lo siguiente: el {doc}."}},
      {"revising",
       {"Got it — I'm revising the {doc} with your feedback.",
        "Entendido: estoy revisando el {doc} con tus comentarios."}},
      {"coding",
       {"Stories approved. I'm writing a starter file; then QA: a check for you to allow.",
        "Historias aprobadas. Escribo un archivo inicial; luego QA: una comprobación que debes "
        "permitir."}},
      {"qa_writing",
       {"QA: I'm writing down what was checked and how it went.",
        "QA: anoto qué se comprobó y cómo salió."}},
      {"security",
       {"Last gate: security. Here is the scan result.",
        "Última puerta: seguridad. Aquí tienes el resultado del análisis."}},
      {"code_scan_needs_model",
       {"The AI code scan is on, but it needs a model: choose a provider and its key in "
        "Settings → Models. Only the dependencies were scanned.",
        "El análisis de código con IA está activado, pero necesita un modelo: elige un proveedor "
        "y su clave en Ajustes → Modelos. Solo se analizaron las dependencias."}},
      {"code_scan_off",
       {"The AI code scan is off: it runs once \"Scan first-party code (AI)\" is ticked in "
        "Settings → Security.",
        "El análisis de código con IA está desactivado: se ejecuta cuando se marca \"Scan "
        "first-party code (AI)\" en Ajustes → Seguridad."}},
      {"security_fixing",
       {"On it: I'm raising the vulnerable versions to the fixed ones, then scanning again.",
        "Entendido: subo las versiones vulnerables a las corregidas y vuelvo a analizar."}},
      {"pipeline_done",
       {"Security approved. The pipeline is complete: every phase is signed off.",
        "Seguridad aprobada. El pipeline está completo: todas las fases están aprobadas."}},
      {"phase_hint",
       {"We're in the {phase} phase. Approve it on the card above, or tell me what to change.",
        "Estamos en la fase {phase}. Apruébala en la tarjeta de arriba o dime qué cambiar."}},
      {"question_hint",
       {"Answer the question above and I'll write the PRD.",
        "Responde la pregunta de arriba y escribiré el PRD."}},
      {"shell_hint",
       {"Allow, edit or deny the command above and I'll carry on.",
        "Permite, edita o rechaza el comando de arriba y seguiré."}},
      {"all_done",
       {"Every phase is approved. Send /help to see what else I can do.",
        "Todas las fases están aprobadas. Envía /help para ver qué más puedo hacer."}},
      {"you_answered", {"You answered: {text}", "Respondiste: {text}"}},
      {"phase_approved",
       {"Approved: the {phase} phase can go ahead.", "Aprobado: la fase {phase} puede continuar."}},
      {"phase_rejected",
       {"Changes requested for the {phase} phase: {feedback}",
        "Cambios pedidos para la fase {phase}: {feedback}"}},
      {"shell_intro",
       {"I'll run `{command}` in the project folder once you allow it.",
        "Ejecutaré `{command}` en la carpeta del proyecto cuando lo permitas."}},
      {"shell_ok", {"The command finished successfully.", "El comando terminó bien."}},
      {"shell_failed",
       {"The command ended with exit code {code}.",
        "El comando terminó con el código de salida {code}."}},
      {"shell_denied", {"Understood — I didn't run it.", "Entendido, no lo ejecuté."}},
      {"after_error", {"I carried on after the error.", "Seguí adelante después del error."}},
      {"tour_intro",
       {"Here's a quick tour: I'll write a file, read it back, change it, and propose a command.",
        "Te doy un recorrido rápido: escribiré un archivo, lo leeré, lo cambiaré y te propondré "
        "un comando."}},
      {"tour_middle",
       {"The file now has a second section; the diff shows what changed. Last, a command for "
        "you to allow:",
        "El archivo ya tiene una segunda sección; el diff muestra qué cambió. Por último, un "
        "comando que debes permitir:"}},
      {"tour_done", {"That's the tour!", "¡Ese fue el recorrido!"}},
      {"usage_number",
       {"{command} needs a number from 1 to {max}, for example {command} 20.",
        "{command} necesita un número del 1 al {max}, por ejemplo {command} 20."}},
      {"usage_argument",
       {"{command} needs an argument: {hint}.", "{command} necesita un argumento: {hint}."}},
      {"help",
       {"I know these commands:\n\n"
        "- `/echo TEXT` repeats TEXT\n- `/write PATH` writes a file (its text on the next lines)\n"
        "- `/read PATH` reads a file\n- `/shell COMMAND` proposes a command\n"
        "- `/ask QUESTION` asks you something\n- `/approve PHASE` asks for an approval\n"
        "- `/slow N`, `/long N` stream N words\n- `/error TEXT` reports an error\n"
        "- `/mcp SERVER TOOL JSON` proposes a call of an MCP server's tool\n"
        "- `/tour` shows everything at once\n\nAny other message walks the project pipeline.",
        "Conozco estos comandos:\n\n"
        "- `/echo TEXTO` repite TEXTO\n- `/write RUTA` escribe un archivo (su texto en las líneas "
        "siguientes)\n- `/read RUTA` lee un archivo\n- `/shell COMANDO` propone un comando\n"
        "- `/ask PREGUNTA` te pregunta algo\n- `/approve FASE` pide una aprobación\n"
        "- `/slow N`, `/long N` envían N palabras\n- `/error TEXTO` informa un error\n"
        "- `/mcp SERVIDOR HERRAMIENTA JSON` propone llamar a una herramienta de un servidor MCP\n"
        "- `/tour` lo muestra todo a la vez\n\nCualquier otro mensaje recorre el pipeline del "
        "proyecto."}},
      {"tool_failed",
       {"I couldn't go on: {error}. Nothing moved forward. Fix what stands in the way and send "
        "me a message to try again.",
        "No pude seguir: {error}. Nada avanzó. Arregla lo que lo impide y envíame un mensaje "
        "para intentarlo de nuevo."}},
      {"greeting_brief",
       {"Hi! I'm your Kestrova agent. I have the brief you gave at creation: {idea}\n\nI'll "
        "turn it into a PRD, then the architecture, the stories and the code.",
        "¡Hola! Soy tu agente de Kestrova. Tengo el resumen que diste al crearlo: {idea}\n\n"
        "Lo convertiré en un PRD, luego la arquitectura, las historias y el código."}},
      {"prd_found_intro",
       {"Hi! I'm your Kestrova agent. There is already a PRD in `{path}`, so I'll build on it "
        "rather than write a new one. Reading it first:",
        "¡Hola! Soy tu agente de Kestrova. Ya hay un PRD en `{path}`, así que partiré de él en "
        "lugar de escribir uno nuevo. Primero lo leo:"}},
      {"prd_found_outline",
       {"**{title}**: {words} words, with these sections: {sections}.",
        "**{title}**: {words} palabras, con estas secciones: {sections}."}},
      {"prd_found_outline_flat",
       {"**{title}**: {words} words, without sections.",
        "**{title}**: {words} palabras, sin secciones."}},
      {"prd_found_question",
       {"Is anything missing from it (users, scope, constraints)? Tell me and I'll add it under "
        "its own heading, or answer \"nothing\" and I'll put it up for review as it is.",
        "¿Le falta algo (usuarios, alcance, restricciones)? Dímelo y lo añadiré bajo su propio "
        "título, o responde \"nada\" y lo pondré en revisión tal como está."}},
      {"document_kept",
       {"Your {doc} in `{path}` stays exactly as you wrote it.",
        "Tu {doc} en `{path}` queda exactamente como lo escribiste."}},
      {"document_built_on",
       {"Your {doc} in `{path}` stays as you wrote it; I'm adding what we discussed under "
        "\"Notes from the conversation\" at its end.",
        "Tu {doc} en `{path}` queda como lo escribiste; añado lo que hablamos al final, bajo "
        "\"Notes from the conversation\"."}},
      {"takeover_intro",
       {"Hi! I'm your Kestrova agent. Before we plan anything, I'll read this repository: its "
        "files, its README and its manifests.",
        "¡Hola! Soy tu agente de Kestrova. Antes de planear nada, leeré este repositorio: sus "
        "archivos, su README y sus manifiestos."}},
      {"takeover_summary_files",
       {"**What I found.** {count} entries at the top two levels",
        "**Lo que encontré.** {count} entradas en los dos primeros niveles"}},
      {"takeover_summary_readme",
       {"The README introduces it as: {title}", "El README lo presenta así: {title}"}},
      {"takeover_summary_no_readme", {"There is no README.", "No hay README."}},
      {"takeover_summary_manifests", {"Manifests: {list}.", "Manifiestos: {list}."}},
      {"takeover_summary_no_manifests",
       {"I found no build manifest I know.",
        "No encontré ningún manifiesto de compilación que conozca."}},
      {"takeover_question",
       {"What should change in this codebase? Tell me the goal and who it is for, and I'll "
        "write the PRD.",
        "¿Qué debería cambiar en este código? Dime el objetivo y para quién es, y escribiré el "
        "PRD."}},
      {"error_default", {"Something went wrong.", "Algo salió mal."}},
      {"hint_path", {"PATH", "RUTA"}},
      {"hint_command", {"COMMAND", "COMANDO"}},
      {"hint_question", {"QUESTION", "PREGUNTA"}},
      {"hint_phase", {"PHASE", "FASE"}},
      {"hint_mcp", {"SERVER TOOL {JSON arguments}", "SERVIDOR HERRAMIENTA {argumentos JSON}"}},
      {"mcp_bad_arguments",
       {"The tool's arguments must be one JSON object, for example `/mcp everything echo "
        "{\"message\": \"hi\"}`.",
        "Los argumentos de la herramienta deben ser un objeto JSON, por ejemplo `/mcp everything "
        "echo {\"message\": \"hola\"}`."}},
      {"mcp_intro",
       {"I'd like to call the tool **{tool}** of the MCP server **{server}**. Nothing is sent "
        "until you allow it:",
        "Quiero llamar a la herramienta **{tool}** del servidor MCP **{server}**. No se envía nada "
        "hasta que lo permitas:"}},
      {"mcp_ok", {"The server answered; its reply is above.", "El servidor respondió; su respuesta está arriba."}},
      {"mcp_failed",
       {"The call did not work; the reason is above.", "La llamada no funcionó; el motivo está arriba."}},
      {"mcp_denied",
       {"You denied the call: nothing was sent to the server.",
        "Denegaste la llamada: no se envió nada al servidor."}},
      {"approve_summary",
       {"### Approval needed: {phase}\n\nPlease sign off the **{phase}** phase.\n\n- Approve to "
        "go on\n- Or request changes with a note\n",
        "### Aprobación necesaria: {phase}\n\nDa tu visto bueno a la fase **{phase}**.\n\n- "
        "Aprueba para seguir\n- O pide cambios con una nota\n"}},
      // The title comes last: it is the user's idea and may hold braces of its own.
      {"review_summary",
       {"### {doc}: {title}\n\nWritten to `{path}`.\n\n- Approve to move to the next phase\n- "
        "Or request changes: I'll revise the document with your note\n",
        "### {doc}: {title}\n\nEscrito en `{path}`.\n\n- Aprueba para pasar a la siguiente "
        "fase\n- O pide cambios: revisaré el documento con tu nota\n"}},
      {"review_summary_kept",
       {"### {doc}: {title}\n\nYour document in `{path}`, unchanged.\n\n- Approve to move to the "
        "next phase\n- Or request changes: I'll add your note to it\n",
        "### {doc}: {title}\n\nTu documento en `{path}`, sin cambios.\n\n- Aprueba para pasar a la "
        "siguiente fase\n- O pide cambios: añadiré tu nota\n"}},
      {"security_summary_title", {"### Security gate", "### Puerta de seguridad"}},
      {"security_summary_blocked",
       {"Blocked: the dependency scan found vulnerabilities at or above the **{floor}** floor.",
        "Bloqueada: el análisis de dependencias encontró vulnerabilidades en el umbral "
        "**{floor}** o por encima."}},
      {"security_summary_clean",
       {"No findings: the dependency scan found no known vulnerabilities.",
        "Sin hallazgos: el análisis de dependencias no encontró vulnerabilidades conocidas."}},
      {"security_summary_gate_off",
       {"The dependency scan found vulnerabilities; the security gate is off, so none blocks.",
        "El análisis de dependencias encontró vulnerabilidades; la puerta de seguridad está "
        "desactivada, así que ninguna bloquea."}},
      {"security_summary_below_floor",
       {"Everything the dependency scan found is below the **{floor}** floor.",
        "Todo lo que encontró el análisis de dependencias está por debajo del umbral "
        "**{floor}**."}},
      {"security_summary_table",
       {"| Severity | Findings |\n|---|---|\n| Critical | {critical} |\n| High | {high} |\n"
        "| Medium | {medium} |\n| Low | {low} |\n",
        "| Gravedad | Hallazgos |\n|---|---|\n| Crítica | {critical} |\n| Alta | {high} |\n"
        "| Media | {medium} |\n| Baja | {low} |\n"}},
      {"doc_prd", {"PRD", "PRD"}},
      {"doc_ux", {"UX design", "diseño UX"}},
      {"doc_qa", {"QA report", "informe de QA"}},
      {"doc_architecture", {"architecture document", "documento de arquitectura"}},
      {"doc_stories", {"stories document", "documento de historias"}},
  };
  return texts;
}

}  // namespace

std::string say(std::string_view language, std::string_view key,
                std::initializer_list<std::pair<std::string_view, std::string_view>> values) {
  const auto found = table().find(key);
  if (found == table().end()) return std::string(key);
  std::string text = language == "es" ? found->second.es : found->second.en;
  for (const auto& [name, value] : values) {
    const std::string marker = "{" + std::string(name) + "}";
    for (auto at = text.find(marker); at != std::string::npos;
         at = text.find(marker, at + value.size())) {
      text.replace(at, marker.size(), value);
    }
  }
  return text;
}

}  // namespace kestrova::agent::scripted
