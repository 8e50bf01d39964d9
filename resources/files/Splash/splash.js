// The slider of the welcome pages: one slide in view, moved by the arrows, the dots, the program's swipes
// ($('.flexslider').flexslider('prev' / 'next')) and the program's jump (gotoSlideWithoutAnimation(n)).
(function () {
  'use strict';
  var slides = [];
  var dots = [];
  var current = 0;

  function show(index, animated) {
    if (!slides.length) return;
    current = Math.max(0, Math.min(slides.length - 1, index));
    var track = document.querySelector('.flexslider .slides');
    track.style.transition = animated ? 'transform 0.45s ease' : 'none';
    track.style.transform = 'translateX(' + (-100 * current) + '%)';
    slides.forEach(function (slide, i) { slide.classList.toggle('flex-active-slide', i === current); });
    dots.forEach(function (dot, i) { dot.classList.toggle('active', i === current); });
    document.querySelector('.prev').classList.toggle('hidden', current === 0);
    document.querySelector('.next').classList.toggle('hidden', current === slides.length - 1);
  }

  var slider = {
    flexslider: function (command) {
      if (command === 'prev') show(current - 1, true);
      else if (command === 'next') show(current + 1, true);
      return slider;
    }
  };
  window.$ = function () { return slider; };
  window.currentSlide = function () { return current; };
  window.gotoSlideWithoutAnimation = function (index) { show(Number(index), false); };
  // The shown slides, each with its dot; a hidden slide is left out of both.
  function collectSlides() {
    slides = Array.prototype.slice.call(document.querySelectorAll('.flexslider .slides > li:not([hidden])'));
    var nav = document.querySelector('.dots');
    dots.forEach(function (dot) { nav.removeChild(dot); });
    dots = slides.map(function (_slide, i) {
      var dot = document.createElement('button');
      dot.type = 'button';
      dot.addEventListener('click', function () { show(i, true); });
      nav.appendChild(dot);
      return dot;
    });
    show(current, false);
  }

  // Items that open an address stay hidden until the program says their address is set; a slide made
  // only of such items shows once one of them does.
  window.showItems = function (names) {
    names.forEach(function (name) {
      Array.prototype.forEach.call(document.querySelectorAll('[data-item="' + name + '"]'), function (item) {
        item.hidden = false;
        var page = item.closest('[data-items-page]');
        if (page) page.hidden = false;
      });
    });
    collectSlides();
  };
  window.stopVideos = function () {
    Array.prototype.forEach.call(document.querySelectorAll('video'), function (video) { video.pause(); });
  };

  function call(name) {
    if (window.AppController && typeof window.AppController[name] === 'function') window.AppController[name]();
  }

  // Typing reaches the mailing-list field only.
  document.addEventListener('keydown', function (event) {
    var field = event.target;
    if (!(field && field.name === 'email' && field.form && field.form.id === 'join-mailing')) event.preventDefault();
  }, true);

  document.addEventListener('DOMContentLoaded', function () {
    collectSlides();
    document.querySelector('.prev').addEventListener('click', function () { show(current - 1, true); });
    document.querySelector('.next').addEventListener('click', function () { show(current + 1, true); });
    Array.prototype.forEach.call(document.querySelectorAll('[data-call]'), function (element) {
      element.addEventListener('click', function (event) {
        event.preventDefault();
        call(element.getAttribute('data-call'));
      });
    });
    var form = document.getElementById('join-mailing');
    if (form) form.addEventListener('submit', function (event) { event.preventDefault(); call('joinMailingList'); });
    call('flexSliderReady');
  });
})();
