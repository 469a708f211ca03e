// Every usage event the interface sends, with its properties. Names are
// snake_case; a project is named by its slug (null when there is none).

/** Where an error was shown to the user. */
export type ErrorSurface = 'settings.save' | 'diagnostics.send' | 'feedback.send' | 'project.delete';

type Slug = string | null;
type NoProperties = Record<string, never>;

export interface TelemetryEvents {
  app_started: { surface: 'frontend'; app_version: string; env: string };
  /** `code`: the error text; a network failure reads "backend unreachable at 127.0.0.1:8005". */
  backend_unreachable: { code: string };
  consent_given: { telemetry_opt_in: boolean; language: string };
  tour_completed: { slide_index: number; slide_count: number };
  tour_skipped: { slide_index: number; slide_count: number };
  signed_in: { user_id: string | null };
  signed_out: NoProperties;
  project_opened: { slug: Slug };
  project_takeover: { slug: Slug };
  project_deleted: { slug: Slug; purged_files: boolean };
  first_message_sent: { slug: Slug; message_length: number };
  prd_imported: { slug: Slug; ext: string; mode: string | null; status: string | null; from: 'composer' };
  attachment_uploaded: { slug: Slug; ext: string; content_type: string | null; size: number };
  gate_rejected: { slug: Slug; phase: string | null; has_feedback: boolean };
  gate_overridden: { slug: Slug; phase: string | null };
  gate_fix_requested: { slug: Slug; phase: string | null };
  settings_changed: { provider: string; model: string | null } | { provider: string; language: string };
  error_surfaced: { surface: ErrorSurface; code: string };
  diagnostics_sent: { ticket_id: string; delivered: string; bytes: number; line_count: number };
  feedback_submitted: {
    ticket_id: string;
    delivered: string;
    message_length: number;
    included_diagnostics: boolean;
  };
  oauth_failed:
    | { provider: string; reason: 'aborted' | 'timeout' }
    | { provider: string; reason: 'poll_error'; code: string };
  /** `detail` is sent whole, unlike every other error text. */
  update_check_failed: { detail: string };
  update_check_completed: { available: false };
  update_available: { version: string; current_version: string };
  update_declined: { version: string };
  update_installed: { version: string };
  update_install_failed: { version: string; detail: string };
}

export type EventName = keyof TelemetryEvents;

/** The properties argument: left out for events that have none. */
export type EventPropertiesArg<E extends EventName> = TelemetryEvents[E] extends NoProperties
  ? [properties?: NoProperties]
  : [properties: TelemetryEvents[E]];

/** What goes to the analytics client. */
export type PropertyValue = string | number | boolean | null;
export type EventProperties = Record<string, PropertyValue>;
