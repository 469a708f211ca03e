// Support answers: the receipts of a diagnostics bundle and of feedback.

export interface DiagnosticsReceipt {
  ticket_id: string;
  /** Where the backend delivered the bundle. */
  delivered: string;
  bytes: number;
  line_count: number;
}

export interface FeedbackReceipt {
  ticket_id: string;
  delivered: string;
}
