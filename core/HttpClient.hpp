#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QUrl>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

class QThreadPool;

namespace vrx {

namespace testing {
class HttpClientTestAccess;
}

// One web request. Plain record, passed by value.
struct HttpRequest {
	QUrl url;                                     // absolute http or https address, query included
	QByteArray method = "GET";                    // trimmed and upper-cased before use
	QList<QPair<QByteArray, QByteArray>> headers; // sent in list order
	QByteArray body;
	qint32 timeoutMs = 20000;          // whole transfer; at least 1
	qint64 maxResponseBytes = 2097152; // decoded body bytes accepted; at least 1
};

struct HttpResponse {
	qint32 status = 0; // 0 when no response arrived
	QByteArray body;   // decoded bytes received, kept also when the transfer failed
	QString error;     // empty on a completed exchange, whatever its status

	bool ok() const;
};

// Runs web requests on a pool of at most four worker threads and hands each completion back to the thread this
// object belongs to. One attempt per request, no redirects, http and https only, TLS always verified. Each owning
// component keeps a client of its own; clients share nothing but libcurl's process-wide initialisation.
//
// send, cancelAll and the destructor must be called on the client's thread. Callbacks run there too, from the
// event loop, never inside send and with no lock held, so they may send again or cancel.
class HttpClient : public QObject {
public:
	using Callback = std::function<void(HttpResponse)>;

	explicit HttpClient(QObject *parent = nullptr);
	// Cancels every pending request and waits for the running transfers to end (at their next progress call).
	// No callback runs once the destructor has started.
	~HttpClient() override;

	// Returns the request id, non-zero and unique within this client; 0 when the client is shutting down, in
	// which case the callback is dropped without being called.
	quint64 send(HttpRequest request, Callback callback);

	// Every pending request is dropped: its callback never runs, a running transfer aborts.
	void cancelAll();

private:
	friend class testing::HttpClientTestAccess;

	using CancelFlag = std::shared_ptr<std::atomic_bool>;

	// What a transfer does beyond the fixed rules. Only tests change it (tests/fixtures/HttpClientTestAccess.hpp):
	// a released module always uses the system's certificate authorities and libcurl's real start.
	struct TransferSettings {
		QByteArray caFile;
		int simulatedInitResult = 0; // a CURLcode; 0 means none
	};

	// Everything a task, a queued completion and the client share; it lives as long as the longest of them.
	struct SharedState {
		std::mutex mutex;
		bool shuttingDown = false;
		quint64 nextRequestId = 1;
		QHash<quint64, CancelFlag> pending;
		TransferSettings settings; // copied into each task by send
	};

	// Runs on a pool thread.
	static void runRequest(const std::shared_ptr<SharedState> &state, HttpClient *context, quint64 id,
			       const CancelFlag &cancelled, const HttpRequest &request, Callback callback,
			       const TransferSettings &settings);
	// Runs on the client's thread.
	static void deliverResponse(const std::shared_ptr<SharedState> &state, quint64 id, const CancelFlag &cancelled,
				    const Callback &callback, const HttpResponse &response);
	// The synchronous transfer; runs on a pool thread.
	static HttpResponse perform(const HttpRequest &request, const CancelFlag &cancelled,
				    const TransferSettings &settings);

	std::shared_ptr<SharedState> state_;
	std::unique_ptr<QThreadPool> pool_;
};

} // namespace vrx
